// The round trip, proven on many generated tables: STF -> UTF-8 rows -> STF
// gives the same entries for plain names, STF -> Shift-JIS rows -> STF gives
// them whenever no loss was reported, and the losses reported are exactly the
// entries that a row cannot carry (by an oracle of its own, built on the
// reference tables of the code page rather than on the converter's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/globals.h"
#include "converter/convert_file.h"
#include "converter/game_directory.h"
#include "converter/tests/test_support.h"
#include "stf/program_profile.h"

namespace {

// Which UTF-16 units code page 932 carries exactly, as Windows reports it.
class ExactUnits {
public:
    // Marks a unit exact only when encoding it uses no default and its bytes decode back to that
    // same unit; returns false, marking nothing, when either reference file cannot be opened.
    bool Load() {
        std::ifstream decode(std::string(QUILL_CP932_DIR) + "/to-utf16.txt");
        std::ifstream encode(std::string(QUILL_CP932_DIR) + "/to-ansi.txt");
        if (!decode || !encode)
            return false;
        std::map<unsigned, unsigned> decoded;
        for (std::string line; std::getline(decode, line);) {
            std::istringstream fields(line);
            unsigned key, unit, more;
            fields >> std::hex >> key >> unit;
            // A decode line with more than two fields stays out of the map, so its code can never
            // make a unit exact.
            if (!(fields >> more))
                decoded[key] = unit;
        }
        // All 65536 units start unmarked, so a unit missing from the encode table stays inexact,
        // and any char16_t is a valid index.
        exact_.assign(0x10000, false);
        for (std::string line; std::getline(encode, line);) {
            std::istringstream fields(line);
            unsigned unit, code = 0;
            std::string token;
            bool usedDefault = false;
            fields >> std::hex >> unit;
            while (fields >> token)
                usedDefault = usedDefault || token == "D", code = token == "D" ? code : code << 8 | std::stoul(token, nullptr, 16);
            exact_[unit] = !usedDefault && decoded.count(code) && decoded[code] == unit;
        }
        return true;
    }
    bool operator()(char16_t unit) const { return exact_[unit]; }

private:
    std::vector<bool> exact_;
};

struct Entry {
    uint32_t index;
    std::string name;
    std::u16string text;
};

bool IsLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Whether a row of the encoding cannot give the entry back.
bool RowLoses(const Entry& e, bool utf8, const ExactUnits& exact) {
    // The four-character string keeps the NUL that a plain literal would end on; an empty name, or
    // one holding tab, CR, LF or NUL, is lost.
    if (e.name.empty() || e.name.find_first_of(std::string("\t\r\n\0", 4)) != std::string::npos)
        return true;
    // Steps a character at a time, skipping the byte after each lead byte, so only a lead byte at
    // the very end counts as unpaired.
    for (size_t i = 0; i < e.name.size(); ++i)
        if (IsLead(static_cast<unsigned char>(e.name[i])) && ++i == e.name.size())
            return true;  // a lead byte without its second byte
    const std::u16string& t = e.text;
    for (size_t i = 0; i < t.size(); ++i) {
        char16_t u = t[i];
        // pair holds only for a high surrogate directly followed by a low one; that low half then
        // passes the lone-surrogate check through its look back at t[i - 1].
        bool pair = u >= 0xD800 && u < 0xDC00 && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000;
        // NUL, a CR not followed by LF and an LF not preceded by CR are lost; CR LF passes, even
        // at the end.
        if (u == 0 || (u == '\r' && (i + 1 == t.size() || t[i + 1] != '\n')) ||
            (u == '\n' && (i == 0 || t[i - 1] != '\r')))
            return true;
        // Only the exact spellings <br> and <BR> are lost; mixed case such as <Br>, which the
        // generator also writes, must come back.
        if (u == '<' && (t.compare(i, 4, u"<br>") == 0 || t.compare(i, 4, u"<BR>") == 0))
            return true;
        if (u >= 0xD800 && u < 0xE000 && !pair && !(i > 0 && u >= 0xDC00 && t[i - 1] >= 0xD800 && t[i - 1] < 0xDC00))
            return true;  // a lone surrogate
        // Shift-JIS rows also lose any unit, surrogate halves included, that ExactUnits does not
        // mark.
        if (!utf8 && !exact(u))
            return true;
    }
    return false;
}

class Generator {
public:
    // Characters that code page 932 lacks come in one piece of oneIn, so that
    // Shift-JIS tables without any loss are common enough too.
    Generator(unsigned seed, int oneIn) : random_(seed), oneIn_(oneIn) {}

    std::vector<Entry> Table() {
        // Indices are drawn until that many distinct ones exist, since EntriesOf keys entries by
        // index.
        int count = Pick(1, 16);
        std::vector<uint32_t> indices;
        while (static_cast<int>(indices.size()) < count) {
            // One index in ten falls in 0xFFFFFFFC to 0xFFFFFFFF, a third of the rest in 0 to 40,
            // and the remainder anywhere in 32 bits.
            uint32_t index = Chance(10) ? 0xFFFFFFFFu - Pick(0, 3) : Chance(3) ? Pick(0, 40) : random_();
            if (std::find(indices.begin(), indices.end(), index) == indices.end())
                indices.push_back(index);
        }
        // Half the tables in order (streamed straight through), half not (loaded and sorted).
        if (Chance(2))
            std::sort(indices.begin(), indices.end());
        else
            std::shuffle(indices.begin(), indices.end(), random_);
        std::vector<Entry> table;
        for (uint32_t index : indices)
            table.push_back({index, Name(), Text()});
        return table;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Chance(int oneIn) { return Pick(1, oneIn) == 1; }

    // Pieces are ASCII or two bytes long, so a name is only split by a rare inserted tab, CR, LF
    // or NUL; the appended 0x81 passes IsLead and is left without a second byte.
    std::string Name() {
        static const char* const kPieces[] = {"a", "Z", "7", " ", "_", "<", ">", "\x93\xFA", "\x96\x7B",
                                              "\x95\x5C", "\x83\x5C", "\xB1", "\x81\x40", "\x1B", "\x7F"};
        std::string name;
        for (int n = Pick(1, 6); n > 0; --n)
            name += kPieces[Pick(0, sizeof kPieces / sizeof kPieces[0] - 1)];
        if (Chance(25))
            name.insert(static_cast<size_t>(Pick(0, static_cast<int>(name.size()))), 1, "\t\r\n"[Pick(0, 2)]);
        if (Chance(60))
            name.insert(static_cast<size_t>(Pick(0, static_cast<int>(name.size()))), 1, '\0');
        if (Chance(80))
            name += '\x81';
        return name;
    }

    // Zero to ten pieces, so a text may be empty; with oneIn_ of 1 every guarded piece is added
    // when its case comes up.
    std::u16string Text() {
        std::u16string text;
        for (int n = Pick(0, 10); n > 0; --n) {
            switch (Pick(0, 14)) {
            case 0: text += u"Hello"; break;
            case 1: text += u"\u65E5\u672C\u8A9E\uFF5E\u2015"; break;
            case 2: if (Chance(oneIn_)) text += u"caf\u00E9 \u2014 \u20AC"; break;
            case 3: text += u"\r\n"; break;
            case 4: if (Chance(4)) text += u"\r"; break;
            case 5: if (Chance(4)) text += u"\n"; break;
            case 6: if (Chance(6)) text += Chance(2) ? u"<br>" : u"<BR>"; break;
            case 7: text += u"<b>x</b><Br>"; break;
            case 8: if (Chance(20)) text += char16_t(0); break;
            case 9: if (Chance(20)) text += static_cast<char16_t>(Pick(0xD800, 0xDFFF)); break;
            case 10: {
                if (!Chance(oneIn_))
                    break;
                // Any plane past the first, as a surrogate pair.
                uint32_t cp = static_cast<uint32_t>(Pick(1, 16)) << 16 | static_cast<uint32_t>(Pick(0, 0xFFFF));
                text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                break;
            }
            case 11: {
                int unit = Chance(oneIn_) ? Pick(0x20, 0xFFFD) : Pick(0x4E00, 0x4FFF);
                if (unit < 0xD800 || unit >= 0xE000)
                    text += static_cast<char16_t>(unit);
                break;
            }
            case 12: text += u"\t,\"'%s\\"; break;
            // Units 1 to 0x1F include tab, LF and CR, so this too can leave a lone CR or LF.
            case 13: if (Chance(3)) text += static_cast<char16_t>(Pick(1, 0x1F)); break;
            default: text += Chance(oneIn_) ? u"\uFF71\u00A5\u00A6" : u"\uFF71"; break;
            }
        }
        return text;
    }

    std::mt19937 random_;
    int oneIn_;
};

// Little-endian with no bounds check: callers keep at + 4 within b; the top byte is widened before
// the shift by 24 so that a byte of 0x80 or more cannot overflow an int.
uint32_t U32At(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
           static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The entries of an STF file by index (the tables have no index twice).
std::map<uint32_t, Entry> EntriesOf(const std::string& file) {
    std::map<uint32_t, Entry> out;
    if (file.size() < 13)
        return out;
    uint32_t count = U32At(file, 9);
    size_t pos = 13;
    std::vector<std::pair<uint32_t, std::u16string>> texts;
    // Text records first: a 12-byte head with the index at 0 and the unit count at 8, then
    // UTF-16LE units; then name records of index, length and bytes; a truncated file stops the
    // loops early.
    for (uint32_t i = 0; i < count && pos + 12 <= file.size(); ++i) {
        uint32_t index = U32At(file, pos), units = U32At(file, pos + 8);
        pos += 12;
        std::u16string text;
        for (uint32_t u = 0; u < units && pos + 2 <= file.size(); ++u, pos += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(file[pos]) | static_cast<unsigned char>(file[pos + 1]) << 8);
        texts.push_back({index, text});
    }
    for (uint32_t i = 0; i < count && pos + 8 <= file.size(); ++i) {
        uint32_t index = U32At(file, pos), length = U32At(file, pos + 4);
        pos += 8;
        out[index].index = index;
        out[index].name = file.substr(pos, length);
        pos += length;
    }
    for (auto& text : texts)
        out[text.first].text = text.second;
    return out;
}

// Printable ASCII stays, other units become <XXXX>, so U+00E9 gives <00E9>; eight bytes hold
// <FFFF> and its NUL.
std::string Printable(const std::u16string& text) {
    std::string out;
    char unit[8];
    for (char16_t u : text) {
        snprintf(unit, sizeof unit, u >= 0x20 && u < 0x7F ? "%c" : "<%04X>", static_cast<unsigned>(u));
        out += unit;
    }
    return out;
}

class RoundTrip : public ::testing::Test {
protected:
    ScratchDir scratch;
    CurrentDirectory here{scratch.path()};
    ExactUnits exact;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no round trip runs without
        // the oracle.
        if (!exact.Load())
            FAIL() << "reference tables missing from " << QUILL_CP932_DIR;
        SetProgramProfile(kConverterProfile);
        g_fieldDelimiter = '\t';
        g_gameDir[0] = '\0';
    }
    void TearDown() override { SetProgramProfile(kEditorProfile); }

    void Check(bool utf8) {
        const std::string stf = scratch / "table.stf";
        const std::string txt = scratch / "table.txt";
        int tables = 0, wholeTrips = 0;
        for (unsigned seed = 1; seed <= 300; ++seed) {
            // Odd seeds for UTF-8 and even ones for Shift-JIS, so the two tests never share a
            // table.
            Generator generate(seed * 2 + (utf8 ? 1 : 0), utf8 ? 1 : 12);
            std::vector<Entry> table = generate.Table();
            std::vector<StfEntry> image;
            int expectedLost = 0;
            for (const Entry& e : table) {
                image.push_back({e.index, e.name, e.text});
                expectedLost += RowLoses(e, utf8, exact);
            }
            const std::string original = StfImage(image);
            WriteBytes(stf, original);
            std::remove(txt.c_str());
            std::remove("Log.txt");

            // Message boxes go to standard error; capturing it keeps the run quiet and shows the
            // text on failure.
            testing::internal::CaptureStderr();
            int lost = -1;
            int exported = ConvertFile(stf.c_str(), utf8, &lost);
            std::string shown = testing::internal::GetCapturedStderr();
            ASSERT_EQ(0, exported) << "seed " << seed << shown;
            // On a count mismatch every entry is listed with the oracle's verdict, to show where
            // the two disagree.
            if (expectedLost != lost)
                for (const Entry& e : table)
                    ADD_FAILURE() << e.index << " [" << e.name << "] " << Printable(e.text) << " "
                                  << RowLoses(e, utf8, exact);
            ASSERT_EQ(expectedLost, lost) << "seed " << seed;
            ASSERT_EQ(utf8, ReadBytes(txt).compare(0, 3, "\xEF\xBB\xBF") == 0) << "seed " << seed;
            // One log line per entry lost.
            std::string log = ReadBytes("Log.txt");
            int lines = 0;
            for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2)
                ++lines;
            // Each CR LF ends a log line; a missing log reads as "<missing>" and counts as none.
            ASSERT_EQ(expectedLost, log == "<missing>" ? 0 : lines) << "seed " << seed;

            // And back: the rows become table.stf again.
            testing::internal::CaptureStderr();
            int imported = ConvertFile(txt.c_str());
            shown = testing::internal::GetCapturedStderr();
            ++tables;
            if (imported != 0) {
                // Only a name a row cannot carry makes the way back fail.
                ASSERT_GT(expectedLost, 0) << "seed " << seed << shown;
                continue;
            }
            // Both files are parsed alike and compared by index, so shuffled tables compare
            // regardless of order.
            std::map<uint32_t, Entry> before = EntriesOf(original), after = EntriesOf(ReadBytes(stf));
            ASSERT_EQ(before.size(), after.size()) << "seed " << seed;
            for (const Entry& e : table) {
                if (RowLoses(e, utf8, exact))
                    continue;
                const Entry& back = after[e.index];
                ASSERT_EQ(e.name, back.name) << "seed " << seed << ", index " << e.index;
                ASSERT_EQ(Printable(e.text), Printable(back.text)) << "seed " << seed << ", index " << e.index;
            }
            wholeTrips += lost == 0;
        }
        // The generator must give both kinds often enough to prove anything.
        EXPECT_GT(wholeTrips, tables / 20);
        EXPECT_LT(wholeTrips, tables);
    }
};

TEST_F(RoundTrip, Utf8RowsGiveBackEveryEntryTheyReportNoLossFor) {
    Check(true);
}

TEST_F(RoundTrip, ShiftJisRowsGiveBackEveryEntryTheyReportNoLossFor) {
    Check(false);
}

}  // namespace
