// Where a command that writes a folder of tables may write it: never into a
// folder it reads (nor above one), and no table over a file it reads.
#pragma once

#include <string>
#include <vector>

// The path of name (relative, with '/') below folder.
std::string PathInFolder(const std::string& folder, const std::string& name);

// Whether inner is folder or lies below it, however the two are spelt: the
// folders on the way up from inner (from the nearest one that exists) are
// compared with folder as files, so a link is seen through. False where
// folder is not there.
bool IsWithinFolder(const std::string& inner, const std::string& folder);

// Refuses (true, with the message in error) an output folder that is, lies
// within, or holds one of the input folders; or an output file that is the
// same file as an input or an earlier output (a link planted in the output
// folder, a hard link), compared by identity with one look at each file.
bool RefuseOutputOverInputs(const std::vector<std::string>& inputFolders, const std::string& outputFolder,
                            const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                            std::string& error);
