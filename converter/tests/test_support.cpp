/*
 * Converter-side wrappers over the shared test helpers: a failed write throws so a test stops on a
 * bad setup, an unreadable file reads as "<missing>", and Shift-JIS message text is converted to
 * UTF-8 before being formatted as a message-box line.
 */
#include "converter/tests/test_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "common/messages.h"
#include "platform/posix/cp932.h"

void WriteBytes(const std::string& path, const std::string& bytes) {
    if (!testsupport::WriteBytes(path, bytes))
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
    return testsupport::ReadBytes(path, "<missing>");
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

void MakeDirectory(const std::string& path) {
    std::filesystem::create_directories(path);
}

std::string ErrorLine(const std::string& sjisText) {
    return testsupport::ErrorBoxLine(Cp932ToUtf8(sjisText.c_str()));
}

std::string NoticeLine(const std::string& sjisText) {
    return testsupport::NoticeBoxLine(Cp932ToUtf8(sjisText.c_str()));
}

std::string BadArgumentText(const std::string& path) {
    char text[4096];
    // A path long enough to overflow the 4096-byte buffer is cut short by snprintf.
    snprintf(text, sizeof text, kMsgBadCommandLine, path.c_str());
    return text;
}
