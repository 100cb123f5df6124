/*
 * Checks the message table: each entry's sjis bytes must be well-formed Shift JIS, convert through
 * the platform's ANSI conversion to exactly its utf8 text, and convert back to the same bytes. A
 * second test requires every named message constant to appear in kAllMessages.
 */
#include "common/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "common/unicode.h"
#include "platform/platform.h"

namespace {

std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
    // Three UTF-8 bytes per UTF-16 unit always suffice: a unit outside a surrogate pair needs at
    // most three, and a pair of two units needs four; the string is then cut to the length
    // EncodeUtf8 returns.
    std::string out(3 * units.size(), '\0');
    out.resize(units.empty() ? 0 : EncodeUtf8(units.data(), units.size(), &out[0], nullptr));
    return out;
}

std::vector<uint16_t> ToWide(const std::string& ansi) {
    const int bytes = static_cast<int>(ansi.size());
    // Two passes: a call without a buffer gives the needed count, and the second call fills the
    // buffer, which is cut to what it reports; a count of zero or below gives an empty result.
    int units = PlatformAnsiToWide(ansi.data(), bytes, nullptr, 0);
    std::vector<uint16_t> wide(units > 0 ? units : 0);
    if (units > 0)
        wide.resize(PlatformAnsiToWide(ansi.data(), bytes, wide.data(), units));
    return wide;
}

std::string ToAnsi(const std::vector<uint16_t>& wide) {
    const int units = static_cast<int>(wide.size());
    int bytes = PlatformWideToAnsi(wide.data(), units, nullptr, 0);
    std::string ansi(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0)
        ansi.resize(PlatformWideToAnsi(wide.data(), units, &ansi[0], bytes));
    return ansi;
}

// Where a hex escape swallowed or split a byte, a lead byte ends up without a
// proper second byte, or a stray byte outside printable ASCII appears.
std::string FirstBrokenByte(const std::string& text) {
    // A Shift JIS lead byte must be followed by a byte in 0x40..0xFC other than 0x7F, and the pair
    // is then skipped as one character; outside pairs only printable ASCII and newline are
    // accepted.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(b)) {
            const unsigned char trail = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (trail < 0x40 || trail == 0x7F || trail > 0xFC)
                return "lead byte without a second byte at " + std::to_string(i);
            ++i;
        } else if (b != '\n' && (b < 0x20 || b > 0x7E)) {
            return "stray byte at " + std::to_string(i);
        }
    }
    return "";
}

TEST(MessagesTest, EveryTextConvertsToItsJapanese) {
    ASSERT_GT(kAllMessageCount, 0);
    for (int i = 0; i < kAllMessageCount; ++i) {
        const MessageText& message = kAllMessages[i];
        SCOPED_TRACE(message.utf8);
        const std::string sjis = message.sjis;
        EXPECT_EQ("", FirstBrokenByte(sjis));
        const std::vector<uint16_t> wide = ToWide(sjis);
        EXPECT_EQ(message.utf8, Utf16ToUtf8(wide));
        // The round trip also catches bytes that convert to the right text but are not what
        // converting that text back produces.
        EXPECT_EQ(sjis, ToAnsi(wide));  // and back, byte for byte
    }
}

TEST(MessagesTest, EveryTextIsInTheList) {
    const char* const named[] = {
        kCaptionError,    kCaptionNotice,        kMsgNoData,         kMsgNoMemory,
        kMsgNoMemory1,    kMsgNoMemory2,         kMsgCannotCreateOutput, kMsgOutputFailed,
        kMsgSaved,        kTitleSameNameExists,  kTitleOpenFile,     kMsgBadCommandLine,
        kMsgReadFailed,   kMsgConvertFailed,     kMsgFinished,       kMsgFilesFailed,
        kMsgKeywordUnresolved, kMsgKeptUnshowable,  kMsgUnshowableReplaced,
        kMsgNotFound,          kMsgSaveChanges,
    };
    for (const char* text : named) {
        bool listed = false;
        for (int i = 0; i < kAllMessageCount; ++i)
            listed = listed || kAllMessages[i].sjis == text;
        EXPECT_TRUE(listed) << "missing from the list: " << text;
    }
}

}  // namespace
