// Faults injected at the platform interface. The test programs that use this
// are linked with -Wl,--wrap for PlatformOpenFile, PlatformBeginReplace,
// PlatformMessageBox and PlatformSaveFileDialog, so the code under test runs unchanged and only the
// operating system below it misbehaves.
#pragma once

#include <string>
#include <vector>

namespace faults {

// From now on every file opened for writing or appending takes bytes only
// while fewer than `budget` bytes have gone to such files in all; the write
// that crosses the budget is cut short and fails with `error` (ENOSPC for a
// full disk, EIO for a failing device). A negative budget turns this off.
void FailWritesAfter(long budget, int error);
// Files opened for writing from now on fail when they are closed (EIO), as
// a write error reported late by the device or a network share does.
void FailOnClose(bool on);
// The bytes of files opened for writing from now on go to /dev/full, a real
// device that refuses every write with ENOSPC.
void WriteToFullDevice(bool on);

// Message boxes shown since the last Reset, as "caption: text" in UTF-8.
const std::vector<std::string>& Messages();

// What the save dialog answers: cancel (empty), or this ANSI path.
void AnswerSaveDialog(const std::string& path);
// How often the save dialog was shown since the last Reset.
int SaveDialogCount();

// Everything off, the record of messages and dialogs emptied.
void Reset();

}  // namespace faults
