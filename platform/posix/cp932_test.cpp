/*
 * Checks the code page 932 conversions against reference dumps of what Windows gives for every
 * byte, byte pair and UTF-16 unit. It then checks the whole-text, size-query and UTF-8 paths, and
 * the POSIX platform layer built on them: Shift-JIS paths reaching UTF-8 files, file replacement
 * and identity, facts about the process, the game directory taken from the environment, the
 * message box on standard error and the file dialog asked on the terminal. The reference tests
 * read their dumps from the directory QUILL_CP932_DIR names. The file tests run inside a scratch
 * directory that the PosixFiles fixture makes current, so relative names land there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/cp932.h"
#include "platform/posix/platform_posix.h"

namespace {

// A decoded text as a list of units, so expectations compare with == and print as lists.
typedef std::vector<uint16_t> Units;

// Builds a string from an explicit length, so inputs holding a NUL keep every byte.
std::string Bytes(const char* text, size_t length) {
    return std::string(text, length);
}

// Opens one of the reference dumps, which are test data of the repository.
bool OpenReference(const char* name, std::ifstream& file) {
    // The dump name is joined to QUILL_CP932_DIR with '/', so the macro must name the directory
    // without a trailing separator.
    file.open(std::string(QUILL_CP932_DIR) + "/" + name);
    return file.is_open();
}

// Two upper-case hex digits per byte, for failure messages; part holds two digits and the
// terminator written by snprintf.
std::string Hex(const std::string& bytes) {
    std::string out;
    char part[4];
    for (unsigned char b : bytes) {
        snprintf(part, sizeof part, "%02X", b);
        out += part;
    }
    return out;
}

// Each dump line is a hex key followed by the units expected for it; a line that disagrees counts
// as a mismatch, and only the first ten are reported one by one, so a broken table does not flood
// the output.
TEST(Cp932Reference, EveryByteAndBytePairDecodesAsWindows) {
    std::ifstream file;
    if (!OpenReference("to-utf16.txt", file)) FAIL() << "reference table missing from " << QUILL_CP932_DIR;
    int lines = 0, mismatches = 0;
    for (std::string line; std::getline(file, line); ++lines) {
        std::istringstream fields(line);
        unsigned key, unit;
        fields >> std::hex >> key;
        Units expected;
        while (fields >> unit) expected.push_back(static_cast<uint16_t>(unit));
        // A key below 0x100 is one byte; a larger key is a lead byte and a trail byte, high byte
        // first.
        std::string input = key < 0x100 ? std::string(1, char(key)) : std::string{char(key >> 8), char(key & 0xFF)};

        uint16_t out[4] = {};
        int units = Cp932ToUtf16(input.data(), static_cast<int>(input.size()), out, 4);
        // A failed conversion returns 0 or less; clamping it to an empty list turns the failure
        // into a mismatch rather than a bad range.
        Units got(out, out + (units > 0 ? units : 0));
        // The size query (null destination, size 0) must count exactly the units the real
        // conversion writes.
        int needed = Cp932ToUtf16(input.data(), static_cast<int>(input.size()), nullptr, 0);
        if (got != expected || needed != units) {
            if (++mismatches <= 10) ADD_FAILURE() << "bytes " << Hex(input) << " decode differently";
        }
    }
    // 255 + 127 * 256 = 32767 lines, so a truncated or padded dump fails here even when every line
    // present matches.
    EXPECT_EQ(lines, 255 + 127 * 256);
    EXPECT_EQ(mismatches, 0);
}

TEST(Cp932Reference, EveryUtf16UnitEncodesAsWindows) {
    std::ifstream file;
    if (!OpenReference("to-ansi.txt", file)) FAIL() << "reference table missing from " << QUILL_CP932_DIR;
    int lines = 0, mismatches = 0;
    for (std::string line; std::getline(file, line); ++lines) {
        std::istringstream fields(line);
        unsigned unit;
        fields >> std::hex >> unit;
        std::string expected, token;
        // A trailing "D" token marks that Windows used the default character; it is no byte of the
        // expected output.
        while (fields >> token && token != "D")  // D: the default character was used
            expected += static_cast<char>(std::stoul(token, nullptr, 16));

        uint16_t input = static_cast<uint16_t>(unit);
        char out[8];
        // One unit at a time, with room for 8 bytes, which is more than the two any unit can take.
        int bytes = Utf16ToCp932(&input, 1, out, sizeof out);
        std::string got(out, bytes > 0 ? bytes : 0);
        if (got != expected || Utf16ToCp932(&input, 1, nullptr, 0) != bytes) {
            if (++mismatches <= 10) ADD_FAILURE() << "unit " << std::hex << unit << " encodes as " << Hex(got);
        }
    }
    // 0xFFFF - 0x800 = 63487 lines; 0x800 is the size of the surrogate range D800–DFFF, whose
    // units SurrogatesGiveTheDefaultCharacter checks.
    EXPECT_EQ(lines, 0xFFFF - 0x800);
    EXPECT_EQ(mismatches, 0);
}

// Exact, as WC_NO_BEST_FIT_CHARS with lpUsedDefaultChar tells it: no default
// character, and the bytes convert back to the unit (else a best fit).
TEST(Cp932Reference, ExactnessIsWhatWindowsReportsForEveryUnit) {
    std::ifstream file;
    if (!OpenReference("to-ansi.txt", file)) FAIL() << "reference table missing from " << QUILL_CP932_DIR;
    int mismatches = 0, exactUnits = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        unsigned unit;
        fields >> std::hex >> unit;
        std::string bytes, token;
        bool usedDefault = false;
        while (fields >> token)
            if (token == "D")
                usedDefault = true;
            else
                bytes += static_cast<char>(std::stoul(token, nullptr, 16));
        uint16_t back[4] = {};
        // Exact means Windows used no default character and its bytes decode back to this one unit
        // alone; otherwise the bytes are a best fit.
        bool expected = !usedDefault && Cp932ToUtf16(bytes.data(), static_cast<int>(bytes.size()), back, 4) == 1 &&
                        back[0] == unit;
        exactUnits += expected;

        uint16_t input = static_cast<uint16_t>(unit);
        char out[8];
        // Starts as the wrong answer, so the test only passes if Utf16ToCp932Checked writes the
        // flag itself.
        bool exact = !expected;
        int length = Utf16ToCp932Checked(&input, 1, out, sizeof out, &exact);
        if (exact != expected || std::string(out, length > 0 ? length : 0) != bytes) {
            if (++mismatches <= 10) ADD_FAILURE() << "unit " << std::hex << unit << " exact " << exact;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // A floor that fails when the dump is nearly empty or the exactness bits are mostly lost.
    EXPECT_GT(exactUnits, 7000);  // the code page's characters, and no best fit among them
}

// Each text goes through both branches of Utf16ToCp932Checked, and also through the size query of
// PlatformWideToAnsiChecked; all three must give the same bytes and the same exactness.
TEST(Cp932Conversion, ExactnessOfWholeTextsOnBothPaths) {
    struct Case {
        const char* what;
        std::u16string text;
        bool exact;
    } cases[] = {
        {"ASCII and Japanese", u"abc \u65E5\u672C\uFF5E", true},
        {"the NUL converts exactly", std::u16string(u"a\0b", 3), true},
        {"a best fit (e acute)", u"caf\u00E9", false},
        {"a best fit (yen sign)", u"\u00A5", false},
        {"the default character (euro)", u"\u20AC", false},
        {"a surrogate pair", u"x\U0001F600", false},
        {"a lone surrogate", std::u16string(1, char16_t(0xDC00)), false},
        {"only the last unit lacks", u"\u65E5\u00E9", false},
    };
    for (const Case& c : cases) {
        const uint16_t* units = reinterpret_cast<const uint16_t*>(c.text.data());
        int n = static_cast<int>(c.text.size());
        std::string plain(2 * n, '\0');
        // The bytes from the unchecked conversion are the reference for length and content.
        int plainLength = Utf16ToCp932(units, n, &plain[0], 2 * n);
        // Room for two bytes a unit exactly, and only what is needed: the
        // two ways through the conversion.
        for (int room : {2 * n, plainLength}) {
            std::string out(room, '\0');
            bool exact = !c.exact;
            EXPECT_EQ(Utf16ToCp932Checked(units, n, &out[0], room, &exact), plainLength) << c.what;
            EXPECT_EQ(out.substr(0, plainLength), plain.substr(0, plainLength)) << c.what << ": same bytes";
            EXPECT_EQ(exact, c.exact) << c.what << " with room " << room;
        }
        bool exact = !c.exact;
        // The size query only counts, yet it must still report exactness, just as a conversion
        // that writes does.
        EXPECT_EQ(PlatformWideToAnsiChecked(units, n, nullptr, 0, &exact), plainLength) << c.what;
        EXPECT_EQ(exact, c.exact) << c.what << ": size query";
    }
}

TEST(Cp932Conversion, Utf8NamesAreExactOrShowTheDefaultCharacter) {
    struct Case {
        const char* what;
        const char* utf8;
        bool exact;
        const char* ansi;
    } cases[] = {
        {"ASCII", "cafe.txt", true, "cafe.txt"},
        {"Japanese", "/g/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", true, "/g/\x83\x51\x81\x5B\x83\x80"},
        {"e acute is never e", "caf\xC3\xA9.txt", false, "caf?.txt"},
        {"an emoji", "x\xF0\x9F\x98\x80.txt", false, "x??.txt"},
        {"Latin-1 bytes are no UTF-8", "caf\xE9.txt", false, "caf?.txt"},
        {"empty", "", true, ""},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that a case that yields "" shows that Utf8ToCp932Exact clears out
        // before it fills it.
        std::string out = "stale";
        EXPECT_EQ(Utf8ToCp932Exact(c.utf8, out), c.exact) << c.what;
        EXPECT_EQ(out, c.ansi) << c.what;
    }
}

TEST(Cp932Conversion, SurrogatesGiveTheDefaultCharacter) {
    // The first and last high surrogate and the first and last low surrogate; alone, each encodes
    // to one '?' byte.
    for (unsigned unit : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu}) {
        uint16_t input = static_cast<uint16_t>(unit);
        char out[2] = {};
        ASSERT_EQ(Utf16ToCp932(&input, 1, out, 2), 1) << std::hex << unit;
        EXPECT_EQ(out[0], '?');
    }
}

struct DecodeCase {
    const char* what;
    std::string input;
    // With -1 the terminator is converted too, so the expected units end with 0x0000.
    int length;  // -1: up to the NUL, which is converted too
    Units expected;
};

TEST(Cp932Conversion, DecodesWholeTexts) {
    // A lead byte that cannot pair, because the input ends, the length cuts it off, or a NUL
    // follows, decodes alone through the single-byte table. An invalid trail byte still pairs and
    // takes both bytes, and the trail byte 5C after 95 belongs to its character and is no
    // backslash.
    const DecodeCase cases[] = {
        {"mixed one- and two-byte characters, trail byte 5C", Bytes("A\x82\xA0\xB1\x95\x5C\\", 7), 7,
         {0x0041, 0x3042, 0xFF71, 0x8868, 0x005C}},
        {"lead byte at the end of the input", "a\x81", 2, {0x0061, 0x30FB}},
        {"lead byte cut off by the length", "a\x82\xA0", 2, {0x0061, 0x30FB}},
        {"lead byte and NUL inside the length", Bytes("\x82\0A", 3), 3, {0x30FB, 0x0000, 0x0041}},
        {"invalid trail byte still pairs", "\x81\x20", 2, {0x30FB}},
        {"length -1 takes the terminator", "\x82\xA0", -1, {0x3042, 0x0000}},
    };
    for (const DecodeCase& c : cases) {
        uint16_t out[16];
        int units = Cp932ToUtf16(c.input.c_str(), c.length, out, 16);
        EXPECT_EQ(Units(out, out + (units > 0 ? units : 0)), c.expected) << c.what;
        EXPECT_EQ(Cp932ToUtf16(c.input.c_str(), c.length, nullptr, 0), units) << c.what;
    }
}

struct EncodeCase {
    const char* what;
    Units input;
    std::string expected;
};

TEST(Cp932Conversion, EncodesWholeTexts) {
    // Each unit is looked up on its own, so a surrogate pair gives two default characters. The
    // best fits show A5 becoming 5C and FF5E becoming 81 60.
    const EncodeCase cases[] = {
        {"mixed text", {0x3042, 0x0041, 0x8868, 0xFF71}, "\x82\xA0" "A\x95\x5C\xB1"},
        {"best fit", {0x00A5, 0xFF5E}, "\x5C\x81\x60"},
        {"surrogate pair: one default character per unit", {0xD83D, 0xDE00}, "??"},
        {"NUL inside the text", {0x0041, 0x0000, 0x0042}, Bytes("A\0B", 3)},
    };
    for (const EncodeCase& c : cases) {
        char out[16];
        int bytes = Utf16ToCp932(c.input.data(), static_cast<int>(c.input.size()), out, sizeof out);
        EXPECT_EQ(std::string(out, bytes > 0 ? bytes : 0), c.expected) << c.what;
        EXPECT_EQ(Utf16ToCp932(c.input.data(), static_cast<int>(c.input.size()), nullptr, 0), bytes) << c.what;
    }
}

TEST(Cp932Conversion, SizeQueryAndShortDestination) {
    // 0x3042 takes two bytes and 'A' takes one: 3 bytes for two units, 4 when -1 adds the NUL.
    const uint16_t wide[] = {0x3042, 0x0041, 0};
    char bytes[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(PlatformWideToAnsi(wide, 2, bytes, 0), 3);
    EXPECT_EQ(bytes[0], 'x') << "a size query writes nothing";
    EXPECT_EQ(PlatformWideToAnsi(wide, -1, nullptr, 0), 4);
    // With 2 bytes the first character fits and then 'A' has no room; a short destination fails as
    // a whole, with 0, and returns no partial count.
    EXPECT_EQ(PlatformWideToAnsi(wide, 2, bytes, 2), 0) << "no room for the A";
    EXPECT_EQ(PlatformWideToAnsi(wide, 2, bytes, 1), 0) << "no room for a two-byte character";
    EXPECT_EQ(PlatformWideToAnsi(wide, 2, bytes, 3), 3);
    EXPECT_EQ(PlatformWideToAnsi(wide, 0, bytes, 4), 0) << "an empty source fails";

    uint16_t units[2];
    // Four bytes decode to three units, so a two-unit destination fails with 0.
    EXPECT_EQ(PlatformAnsiToWide("\x82\xA0" "AB", 4, nullptr, 0), 3);
    EXPECT_EQ(PlatformAnsiToWide("\x82\xA0" "AB", 4, units, 2), 0);
    EXPECT_EQ(PlatformAnsiToWide("", 0, units, 2), 0);
    EXPECT_EQ(PlatformAnsiToWide(nullptr, 3, units, 2), 0);
}

TEST(Utf8Conversion, CombinesSurrogatesAndReplacesMalformedInput) {
    const uint16_t pair[] = {0xD83D, 0xDE00, 0x0041};
    EXPECT_EQ(Utf16ToUtf8(pair, 3), "\xF0\x9F\x98\x80" "A");
    const uint16_t lone[] = {0xDE00, 0xD83D};
    EXPECT_EQ(Utf16ToUtf8(lone, 2), "\xEF\xBF\xBD\xEF\xBF\xBD");

    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80", 4), (Units{0xD83D, 0xDE00}));
    // Each byte of an overlong sequence, of a cut-off sequence, and of an encoded surrogate
    // becomes its own U+FFFD, as these expectations spell out.
    EXPECT_EQ(Utf8ToUtf16("\xC0\x80" "a\xE3\x81", 5), (Units{0xFFFD, 0xFFFD, 0x61, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80", 3), (Units{0xFFFD, 0xFFFD, 0xFFFD})) << "encoded surrogate";
}

TEST(Utf8Conversion, ConvertsAnsiTextsBothWays) {
    EXPECT_EQ(Cp932ToUtf8("\x95\x5C\x8E\xA6 ok"), "表示 ok");
    EXPECT_EQ(Utf8ToCp932("表示 ok"), "\x95\x5C\x8E\xA6 ok");
    // The emoji is a surrogate pair in UTF-16, so it becomes one '?' per unit.
    EXPECT_EQ(Utf8ToCp932("😀"), "??");
    EXPECT_EQ(Cp932ToUtf8(""), "");
    EXPECT_EQ(Cp932ToUtf8(nullptr), "");
}

// Backslashes are mapped to '/' only after the text is converted, so a 5C trail byte inside a
// two-byte character stays part of that character.
TEST(PosixPath, MapsBackslashesAfterConversion) {
    EXPECT_EQ(PosixPath("dir\\sub/file.txt"), "dir/sub/file.txt");
    EXPECT_EQ(PosixPath("\\abs\\x"), "/abs/x");
    EXPECT_EQ(PosixPath("\x95\x5C\\x"), "表/x") << "the trail byte 5C is no separator";
}

// A scratch directory made the current one for the test, left again after it.
class PosixFiles : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so the pattern string becomes the name of the new
    // directory.
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "platform_posix_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        if (chdir(previous_) != 0) ADD_FAILURE() << "cannot return to " << previous_;
        // The path is single-quoted for the shell; the removal runs after chdir back out of the
        // directory.
        std::string command = "rm -rf '" + dir_ + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
    }
    // stat on the UTF-8 spelling shows where a Shift-JIS path really landed on disk.
    static bool Exists(const std::string& utf8) {
        struct stat info;
        return stat(utf8.c_str(), &info) == 0;
    }
    std::string dir_;
    // Room for the working directory; SetUp fails through ASSERT_NE if getcwd needs more.
    char previous_[4096];
};

TEST_F(PosixFiles, ShiftJisPathsNameUtf8Files) {
    EXPECT_EQ(PlatformCreateDirectory("\x95\x5C"), 1);
    // Creating a directory that already exists reports failure, so callers cannot tell "made" from
    // "already there" by the result alone.
    EXPECT_EQ(PlatformCreateDirectory("\x95\x5C"), 0) << "an existing directory is a failure";
    EXPECT_EQ(PlatformCreateDirectory("\x95\x5C\\sub"), 1);
    EXPECT_TRUE(Exists("表/sub"));

    FILE* file = PlatformOpenFile("\x95\x5C\\sub\\a.txt", "wb");
    ASSERT_NE(file, nullptr);
    fputs("one", file);
    fclose(file);
    EXPECT_TRUE(Exists("表/sub/a.txt"));
    // '/' and '\' may be mixed in one path.
    EXPECT_EQ(PlatformPathExists("\x95\x5C/sub\\a.txt"), 1);
    EXPECT_EQ(PlatformPathExists("\x95\x5C\\sub\\b.txt"), 0);
    EXPECT_EQ(PlatformOpenFile("\x95\x5C\\sub\\b.txt", "rb"), nullptr);

    EXPECT_EQ(PlatformSetCurrentDirectory("\x95\x5C\\sub"), 1);
    EXPECT_EQ(PlatformPathExists("a.txt"), 1);
    EXPECT_EQ(PlatformSetCurrentDirectory("missing"), 0);
}

// No open of a FIFO may block: reading without a writer gives an empty stream, writing or
// appending without a reader fails at once, and an unknown mode is refused.
TEST_F(PosixFiles, AFifoNeverMakesAnOpenWait) {
    ASSERT_EQ(mkfifo("fifo", 0666), 0);
    FILE* reading = PlatformOpenFile("fifo", "rb");
    ASSERT_NE(reading, nullptr) << "without a writer it reads as empty";
    EXPECT_EQ(fgetc(reading), EOF);
    fclose(reading);
    EXPECT_EQ(PlatformOpenFile("fifo", "ab"), nullptr) << "without a reader";
    EXPECT_EQ(PlatformOpenFile("fifo", "wb"), nullptr) << "without a reader";
    EXPECT_EQ(PlatformOpenFile("fifo", "x"), nullptr);
}

TEST_F(PosixFiles, ReplaceAndDelete) {
    // The second pass replaces a file the first pass created, so both a new target and an existing
    // one are covered.
    for (const char* content : {"old", "new"}) {
        FILE* stream = nullptr;
        PlatformReplacement* replacement = PlatformBeginReplace("\x95\x5C.txt", &stream);
        ASSERT_NE(replacement, nullptr);
        fputs(content, stream);
        EXPECT_EQ(PlatformCommitReplace(replacement, stream), 1);
    }
    std::ifstream replaced("表.txt");
    std::string content;
    replaced >> content;
    EXPECT_EQ(content, "new");

    EXPECT_EQ(PlatformDeleteFile("\x95\x5C.txt"), 1);
    EXPECT_EQ(PlatformDeleteFile("\x95\x5C.txt"), 0);
    // On POSIX the empty prefix of an absolute path is the root.
    EXPECT_TRUE(PlatformEmptyPrefixIsRoot());
}

// One key for one file however it is spelt or linked, another for another.
TEST_F(PosixFiles, AFileKeepsOneIdentityUnderEveryName) {
    ASSERT_EQ(PlatformCreateDirectory("\x95\x5C"), 1);
    for (const char* name : {"\x95\x5C\\a.stf", "\x95\x5C\\b.stf"}) {
        FILE* file = PlatformOpenFile(name, "wb");
        ASSERT_NE(file, nullptr);
        fclose(file);
    }
    // The link target is relative, so it resolves inside the directory that holds the link.
    ASSERT_EQ(symlink("a.stf", "表/link.stf"), 0);
    PlatformFileKey a, again, b;
    ASSERT_EQ(PlatformFileIdentity("\x95\x5C\\a.stf", &a), 1);
    // A "./" prefix, a ".." round trip and a symbolic link must all give the same key, and
    // PlatformSameFile must agree with it.
    for (const char* spelling : {"./\x95\x5C/a.stf", "\x95\x5C\\..\\\x95\x5C\\a.stf", "\x95\x5C\\link.stf"}) {
        ASSERT_EQ(PlatformFileIdentity(spelling, &again), 1) << spelling;
        EXPECT_TRUE(a.volume == again.volume && a.file == again.file) << spelling;
        EXPECT_EQ(PlatformSameFile("\x95\x5C\\a.stf", spelling), 1) << spelling;
    }
    ASSERT_EQ(PlatformFileIdentity("\x95\x5C\\b.stf", &b), 1);
    EXPECT_FALSE(a.volume == b.volume && a.file == b.file);
    // A missing file gives 0 and so does a null path; the key b is then not compared again.
    EXPECT_EQ(PlatformFileIdentity("\x95\x5C\\missing.stf", &b), 0);
    EXPECT_EQ(PlatformFileIdentity(nullptr, &b), 0);
}

TEST(PosixProcess, ModuleFileNameUsesBackslashes) {
    char path[4096];
    int length = PlatformModuleFileName(PlatformModuleHandle(), path, sizeof path);
    ASSERT_GT(length, 0);
    EXPECT_EQ(length, static_cast<int>(strlen(path)));
    // The absolute POSIX path comes back with every '/' turned into '\', so it starts with '\'.
    EXPECT_EQ(path[0], '\\');
    EXPECT_EQ(strchr(path, '/'), nullptr);
    const char* name = strrchr(path, '\\') + 1;
    EXPECT_STREQ(name, "platform_tests");
    EXPECT_EQ(PlatformPathExists(path), 1);

    // A size equal to the length leaves no room for the terminator; the call fails and leaves an
    // empty string. One byte more succeeds.
    EXPECT_EQ(PlatformModuleFileName(PlatformModuleHandle(), path, length), 0) << "no room for the terminator";
    EXPECT_EQ(path[0], '\0');
    EXPECT_EQ(PlatformModuleFileName(PlatformModuleHandle(), path, length + 1), length);
}

// The program name comes first on the command line, in double quotes.
TEST(PosixProcess, CommandLineQuotesTheProgramFirst) {
    std::string line = PlatformCommandLine();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line[0], '"');
    size_t end = line.find('"', 1);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(line.substr(1, end - 1).find("platform_tests"), std::string::npos);
}

TEST(PosixProcess, GameDirectoryComesFromTheEnvironment) {
    // The variable is saved and put back at the end; if it was unset at the start, the unsetenv
    // below leaves it unset.
    const char* saved = getenv("QUILLCAST_GAME_DIR");
    std::string restore = saved ? saved : "";
    char value[16];

    setenv("QUILLCAST_GAME_DIR", "/g/ゲーム", 1);
    const char* expected = "/g/\x83\x51\x81\x5B\x83\x80";  // 9 bytes
    // The Shift-JIS value takes 9 bytes, so 10 with the terminator fits and 9 does not.
    EXPECT_EQ(PlatformReadRegistryString("Software\\Key", "Value", value, 10), 1);
    EXPECT_STREQ(value, expected);
    EXPECT_EQ(PlatformReadRegistryString("Software\\Key", "Value", value, 9), 0) << "no room for the terminator";
    EXPECT_STREQ(value, "");

    // Never another directory than the one named.
    setenv("QUILLCAST_GAME_DIR", "/g/gam\xC3\xA9", 1);
    // é has no exact code page 932 form, so the value is refused rather than pointing at another
    // directory.
    EXPECT_EQ(PlatformReadRegistryString("Software\\Key", "Value", value, sizeof value), kRegistryValueNotExact);
    EXPECT_STREQ(value, "");

    // An empty variable counts as no value, and the stale buffer is cleared.
    setenv("QUILLCAST_GAME_DIR", "", 1);
    strcpy(value, "stale");
    EXPECT_EQ(PlatformReadRegistryString("Software\\Key", "Value", value, sizeof value), 0);
    EXPECT_STREQ(value, "");
    unsetenv("QUILLCAST_GAME_DIR");
    EXPECT_EQ(PlatformReadRegistryString("Software\\Key", "Value", value, sizeof value), 0);

    if (saved) setenv("QUILLCAST_GAME_DIR", restore.c_str(), 1);
}

TEST(PosixProcess, MessageBoxWritesUtf8ToStandardError) {
    ::testing::internal::CaptureStderr();
    // The caption, ": ", the text and a newline are written in UTF-8, and the result is button 1,
    // as if OK were pressed.
    int button = PlatformMessageBox(nullptr, "\x8E\xB8\x94\x73", "\x83\x47\x83\x89\x81\x5B", kBoxError);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "エラー: 失敗\n");
    EXPECT_EQ(button, 1);
}

// What the user types, as a stream.
FILE* Input(const char* typed) {
    // An empty answer reads from /dev/null, which gives end of input at once.
    return *typed ? fmemopen(const_cast<char*>(typed), strlen(typed), "r") : fopen("/dev/null", "r");
}

struct AskCase {
    const char* what;
    const char* typed;
    const char* prefill;
    const char* extension;
    const char* initialDirectory;
    // The size of fileName that the dialog is told, which may be less than the real 64-byte
    // buffer.
    int size;
    int result;
    const char* chosen;  // fileName afterwards
};

TEST(PosixDialog, AsksOnTheTerminal) {
    // Size 12 refuses "abcdefgh.txt" because its 12 bytes need 13 with the terminator. ¥ is
    // refused because its best fit is 5C, a path separator. A refused answer asks again, and a CR
    // LF ending is trimmed like LF.
    const AskCase cases[] = {
        {"end of input cancels", "", "a.txt", "txt", nullptr, 64, 0, "a.txt"},
        {"an empty answer takes the prefill", "\n", "a.txt", "txt", nullptr, 64, 1, "a.txt"},
        {"an empty answer without prefill cancels", "\n", "", "txt", nullptr, 64, 0, ""},
        {"the answer becomes code page 932", "名前.stf\n", "a.stf", "stf", nullptr, 64, 1, "\x96\xBC\x91\x4F.stf"},
        {"the default extension is added", "b\n", "a.stf", "stf", nullptr, 64, 1, "b.stf"},
        {"a dot in a directory is no extension", "d.x/b\r\n", "", "stf", nullptr, 64, 1, "d.x/b.stf"},
        {"a relative name lies in the initial folder", "b.txt\n", "", "txt", "\\m", 64, 1, "\\m\\b.txt"},
        {"an absolute name stays", "/r/b.txt\n", "", "txt", "\\m", 64, 1, "/r/b.txt"},
        {"a name too long is refused", "abcdefgh.txt\n", "a", "txt", nullptr, 12, 0, "a"},
        // Exact or refused: a best fit would name another file.
        {"a character the code page lacks is no best fit", "café.txt\n", "a.txt", "txt", nullptr, 64, 0, "a.txt"},
        {"a yen sign is no separator", "x¥y.txt\n", "a.txt", "txt", nullptr, 64, 0, "a.txt"},
        {"asked again after a refused name", "café.txt\ncafe2\n", "a.txt", "txt", nullptr, 64, 1, "cafe2.txt"},
        {"an empty answer after a refused one takes the prefill", "x¥y\n\n", "a.txt", "txt", nullptr, 64, 1,
         "a.txt"},
    };
    for (const AskCase& c : cases) {
        FILE* in = Input(c.typed);
        char* shown = nullptr;
        size_t shownSize = 0;
        FILE* out = open_memstream(&shown, &shownSize);
        char fileName[64];
        strcpy(fileName, c.prefill);
        // Fields in declaration order: owner, title, filter, default extension, initial directory,
        // flags, fileName, its size, and filter index 0.
        FileDialog dialog = {nullptr, "\x95\xDB\x91\xB6", "All\0*.*\0", c.extension, c.initialDirectory,
                             kSaveDialogFlags, fileName, c.size, 0};
        EXPECT_EQ(AskFileName(in, out, &dialog, false), c.result) << c.what;
        EXPECT_STREQ(fileName, c.chosen) << c.what;
        fclose(in);
        fclose(out);
        // The prompt is the title in UTF-8 on its own line, then "[prefill]" when there is one,
        // then ": ".
        std::string prompt = *c.prefill ? std::string("保存\n[") + c.prefill + "]: " : "保存\n: ";
        EXPECT_EQ(std::string(shown, shownSize).substr(0, prompt.size()), prompt) << c.what;
        free(shown);
    }
}

// Passed true, AskFileName shows the missing name with its added extension and asks again until a
// name that exists is typed; end of input after a missing name cancels.
TEST_F(PosixFiles, OpenDialogAsksAgainForAMissingFile) {
    FILE* file = PlatformOpenFile("there.stf", "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    FILE* in = Input("missing\nthere\n");
    char* shown = nullptr;
    size_t shownSize = 0;
    FILE* out = open_memstream(&shown, &shownSize);
    char fileName[64] = "";
    FileDialog dialog = {nullptr, "open", "All\0*.*\0", "stf", nullptr, kOpenDialogFlags, fileName, 64, 0};
    EXPECT_EQ(AskFileName(in, out, &dialog, true), 1);
    EXPECT_STREQ(fileName, "there.stf");
    fclose(in);
    fclose(out);
    EXPECT_NE(std::string(shown, shownSize).find("missing.stf: "), std::string::npos);
    free(shown);

    in = Input("missing\n");
    out = fopen("/dev/null", "w");
    EXPECT_EQ(AskFileName(in, out, &dialog, true), 0) << "end of input after a missing name cancels";
    fclose(in);
    fclose(out);
}

}  // namespace
