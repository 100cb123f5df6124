// The code-page conversion between UTF-16 and code page 932, both ways, as
// the platform interface offers it, with the Shift-JIS scanning that works on
// its results. The first byte chooses the direction.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "platform/posix/cp932.h"

namespace {

std::vector<uint16_t> ToWide(const char* text, int bytes) {
    int units = PlatformAnsiToWide(text, bytes, nullptr, 0);
    FUZZ_CHECK(units >= 1 && units <= bytes);
    std::vector<uint16_t> wide(static_cast<size_t>(units) + 1, 0xBEEF);
    // One unit short is refused; the exact size is enough.
    if (units > 1)
        FUZZ_CHECK(PlatformAnsiToWide(text, bytes, wide.data(), units - 1) == 0);
    FUZZ_CHECK(PlatformAnsiToWide(text, bytes, wide.data(), units) == units);
    FUZZ_CHECK(wide[units] == 0xBEEF);  // nothing written past the size given
    wide.resize(units);
    return wide;
}

std::string ToAnsi(const std::vector<uint16_t>& wide) {
    int units = static_cast<int>(wide.size());
    int bytes = PlatformWideToAnsi(wide.data(), units, nullptr, 0);
    FUZZ_CHECK(bytes >= units && bytes <= 2 * units);
    std::string ansi(static_cast<size_t>(bytes) + 1, '\x7F');
    if (bytes > 1)
        FUZZ_CHECK(PlatformWideToAnsi(wide.data(), units, &ansi[0], bytes - 1) == 0);
    FUZZ_CHECK(PlatformWideToAnsi(wide.data(), units, &ansi[0], bytes) == bytes);
    FUZZ_CHECK(ansi[bytes] == '\x7F');
    ansi.resize(bytes);
    return ansi;
}

// The scanning functions step over double-byte characters the same way the
// decoder pairs bytes, up to the first NUL.
void CheckScanning(const std::string& ansi) {
    const char* text = ansi.c_str();
    int length = static_cast<int>(strlen(text));
    int backslashes = 0;
    int first = -1;
    for (int i = 0; i < length; ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length) {
            ++i;
            continue;
        }
        if (text[i] == '\\') {
            ++backslashes;
            if (first < 0)
                first = i;
        }
    }
    FUZZ_CHECK(CountDelimiters(text, '\\') == backslashes);
    FUZZ_CHECK(FindDelimiter(text, '\\', 0, 0) == first);
    // From the back every byte counts, second bytes included: only its
    // bounds are at stake.
    int fromBack = FindDelimiter(text, '\\', 1, 0);
    FUZZ_CHECK(fromBack == -1 || (fromBack >= 1 && text[fromBack] == '\\'));
    std::string copy = ansi;
    copy.push_back('\0');
    ReplaceAllInString(&copy[0], -1, -1, "\\", 1, "/", 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const int restSize = static_cast<int>(size - 1);
    if (data[0] & 1) {
        // ANSI bytes: decoding what encoding gave changes nothing any more.
        std::vector<uint16_t> wide = ToWide(rest, restSize);
        std::string ansi = ToAnsi(wide);
        FUZZ_CHECK(ToWide(ansi.data(), static_cast<int>(ansi.size())) == wide);
        CheckScanning(ansi);
        CheckScanning(std::string(rest, restSize));
        std::string utf8 = Cp932ToUtf8(std::string(rest, restSize).c_str());
        Utf8ToCp932(utf8.c_str());
    } else {
        // UTF-16 code units: the bytes they give are their own fixed point.
        if (restSize < 2)
            return 0;
        std::vector<uint16_t> wide(restSize / 2);
        memcpy(wide.data(), rest, wide.size() * 2);
        std::string ansi = ToAnsi(wide);
        std::vector<uint16_t> back = ToWide(ansi.data(), static_cast<int>(ansi.size()));
        FUZZ_CHECK(ToAnsi(back) == ansi);
        CheckScanning(ansi);
        // UTF-8 for the file system: units without lone surrogates come back.
        std::string utf8 = Utf16ToUtf8(wide.data(), wide.size());
        std::vector<uint16_t> again = Utf8ToUtf16(utf8.data(), utf8.size());
        bool lone = false;
        for (size_t i = 0; i < wide.size(); ++i) {
            bool high = wide[i] >= 0xD800 && wide[i] < 0xDC00;
            bool low = wide[i] >= 0xDC00 && wide[i] < 0xE000;
            if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
                ++i;
            else if (high || low)
                lone = true;
        }
        if (!lone)
            FUZZ_CHECK(again == wide);
    }
    return 0;
}
