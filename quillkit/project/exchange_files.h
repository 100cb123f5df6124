// The files of an exchange format that stand for a set of tables, one file
// per table under the same relative name: the table ui/menu.stf is the
// catalog ui/menu.po in the folder of catalogs, and that catalog comes back
// as ui/menu.stf.
#pragma once

#include <string>
#include <vector>

// name with the extension of its last part (from its last '.') replaced by
// extension (".po"); extension appended where the last part has none.
std::string WithExtension(const std::string& name, const std::string& extension);

// Two of names that are one file where case is not told apart (Windows,
// macOS: "a.po" and "A.PO", "UI/x.po" and "ui/x.po"), as their positions,
// first < second; false when there are none. A folder of such files could
// not be checked out there.
bool FindCaseClash(const std::vector<std::string>& names, size_t& first, size_t& second);
