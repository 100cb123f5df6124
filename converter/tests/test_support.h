// Fixtures of the converter's tests: the shared helpers under their usual
// names, plus what only the converter's messages need.
#pragma once

#include <string>

#include "testsupport/test_support.h"

using testsupport::CurrentDirectory;
using testsupport::ScratchDir;
using testsupport::StfEntry;
using testsupport::StfImage;

// Throws when the file cannot be written, so a test never runs on a bad setup.
void WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes; "<missing>" when it cannot be read.
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);
void MakeDirectory(const std::string& path);

// What a message box shows on standard error, from the Shift-JIS bytes of the text.
std::string ErrorLine(const std::string& sjisText);
std::string NoticeLine(const std::string& sjisText);

// The command-line message with the given path in its %s.
std::string BadArgumentText(const std::string& path);
