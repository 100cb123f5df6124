#include "stf/loss_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/sjis.h"
#include "stf/program_profile.h"

namespace {
const int kFlushSize = 1 << 20;
}

void LossLines::Add(const char* file, int index, const char* name, int nameLength) {
    if (!CurrentProgram().keepLossLines)
        return;
    if (shown_.length < 4 * nameLength + 1 && !shown_.Resize(4 * nameLength + 1, 0))
        return;  // the count stays right; only the line is missing
    int shownLength = 0;
    for (int i = 0; i < nameLength; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        unsigned char next = i + 1 < nameLength ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (IsSjisLeadByte(c) && next >= 0x40 && next != 0x7F && next <= 0xFC) {
            shown_.data[shownLength++] = static_cast<char>(c);
            shown_.data[shownLength++] = static_cast<char>(next);
            ++i;
        } else if (c < 0x20 || c == 0x7F || c == '\\' || IsSjisLeadByte(c)) {
            // What would break the line or join the next character shows as
            // \xHH, and a backslash of the name itself as \x5C, so that the
            // line names one name only.
            shownLength += snprintf(shown_.data + shownLength, 5, "\\x%02X", c);
        } else {
            shown_.data[shownLength++] = static_cast<char>(c);
        }
    }
    shown_.data[shownLength] = '\0';
    int length = snprintf(nullptr, 0, kMsgLogEntryLost, file, index, shown_.data);
    if (length < 0 || !Reserve(length + 3))
        return;
    char* line = lines_.data + used_;
    snprintf(line, static_cast<size_t>(length) + 1, kMsgLogEntryLost, file, index, shown_.data);
    // The file the Windows way, as the log names the files it wrote.
    int fileLength = TextLength(file);
    for (int i = 0; i < fileLength; i += IsSjisLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < fileLength ? 2 : 1)
        if (line[i] == '/')
            line[i] = '\\';
    used_ += length;
    memcpy(lines_.data + used_, "\r\n", 2);
    used_ += 2;
    if (used_ >= kFlushSize)
        Flush();
}

void LossLines::Flush() {
    if (used_ > 0 && CurrentProgram().keepLossLines)
        CurrentProgram().keepLossLines(lines_.data, used_);
    used_ = 0;
}

bool LossLines::Reserve(int more) {
    if (lines_.length - used_ >= more)
        return true;
    long long want = std::max(2LL * lines_.length, static_cast<long long>(used_) + more);
    return want <= 0x7FFFFFFE && lines_.Resize(static_cast<int>(want), 1);
}
