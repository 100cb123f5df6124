/*
 * Tests of LoadStfTable: each builds an STF file with the fixtures, writes it to the scratch
 * directory, loads it and reads g_stfTable back through LoadedTexts and LoadedNames. They cover
 * pairing and ordering by index, the header kept as read, UTF-16 texts stored as Shift-JIS with CR
 * LF folded to "<br>", one return code per kind of damage, and a walk over every allocation
 * failure. The last group pins the order among equal indices to an exchange sort run as stated,
 * using a quadratic reference for small tables and a set-based one for large tables with few keys.
 */
#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "stf/tests/stf_fixtures.h"

namespace {

using namespace stf_test;

// Adds nothing to StfTest; every test here gets the reset table, editor profile and a fresh
// scratch directory from its SetUp.
class StfReaderTest : public StfTest {};

// 日本語, 表 (second byte 0x5C) and あ in Shift-JIS.
const Bytes kNihongo = "\x93\xFA\x96\x7B\x8C\xEA";
// Used where a trail byte equal to an ASCII byte value sits directly before a line break that must
// still fold.
const Bytes kHyou = "\x95\x5C";
const Bytes kA = "\x82\xA0";

// Three entries whose sections list the indices in different orders, with
// distinct reserved fields to show they are kept as read.
Bytes ThreeEntryFile() {
    // The text section lists 7, 3, 5 while the name section lists 3, 5, 7, so a loader that paired
    // records by position instead of by index would fail the test below.
    return StfHeader(3) + TextRecord(7, u"seven", 0x07070707) + TextRecord(3, u"three", 0x03030303) +
           TextRecord(5, u"five", 0x05050505) + NameRecord(3, "c") + NameRecord(5, "e") +
           NameRecord(7, "g");
}

// Each text keeps its own reserved field after sorting, which shows the sort moves whole records,
// not just their indices.
TEST_F(StfReaderTest, PairsTextsAndNamesByIndexInAscendingOrder) {
    ASSERT_EQ(0, LoadStfTable(Put(ThreeEntryFile()).c_str()));
    EXPECT_EQ(3, g_stfTable.EntryCount());
    EXPECT_EQ((std::vector<LoadedText>{{3, 0x03030303, "three"}, {5, 0x05050505, "five"},
                                       {7, 0x07070707, "seven"}}),
              LoadedTexts());
    EXPECT_EQ((std::vector<LoadedName>{{3, "c"}, {5, "e"}, {7, "g"}}), LoadedNames());
}

TEST_F(StfReaderTest, KeepsHeaderBytesAsReadAndIgnoresWhatFollowsTheNames) {
    // Byte 4 and the "count + 1" field are not what the writer puts there.
    Bytes header = StfHeader(1, 0x09, 0xDEADBEEF);
    // Bytes 2 and 3 are changed as well, so every header byte outside the magic differs from what
    // StfHeader writes.
    header[2] = '\x12';
    header[3] = '\x34';
    // Bytes after the last name record are not an error; the load still returns 0.
    Bytes file = header + TextRecord(1, u"x") + NameRecord(1, "n") + "trailing garbage\xFF\xFF\xFF\xFF";
    ASSERT_EQ(0, LoadStfTable(Put(file).c_str()));
    // The table keeps all 13 header bytes verbatim, including the odd ones set above.
    EXPECT_EQ(header, Bytes(reinterpret_cast<const char*>(g_stfTable.header), kStfHeaderSize));
    EXPECT_EQ((std::vector<LoadedText>{{1, kReservedField, "x"}}), LoadedTexts());
    EXPECT_EQ((std::vector<LoadedName>{{1, "n"}}), LoadedNames());
}

TEST_F(StfReaderTest, CountOfZeroOrLessLoadsAnEmptyTable) {
    // The count is read as signed: 0, -1 and INT32_MIN each load nothing although valid records
    // follow. For -1, StfHeader writes 0 into the count-plus-one field, which the reader ignores
    // anyway.
    for (int32_t count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        // Records after such a header are not read at all.
        Bytes file = StfHeader(count) + TextRecord(1, u"x") + NameRecord(1, "n");
        ASSERT_EQ(0, LoadStfTable(Put(file).c_str()));
        EXPECT_EQ(0, g_stfTable.texts.count);
        EXPECT_EQ(0, g_stfTable.names.count);
    }
}

TEST_F(StfReaderTest, ConvertsTextsToShiftJisAndCrLfToBr) {
    // Only CR directly followed by LF becomes "<br>": "\r\r\n" keeps the first CR and folds the
    // second pair, and "A\r\nB" (4 units) is stored as the 6 bytes "A<br>B".
    struct Case {
        const char* label;
        std::u16string utf16;
        Bytes stored;
    } cases[] = {
        {"CR LF", u"A\r\nB", "A<br>B"},
        {"lone LF kept", u"A\nB", "A\nB"},
        {"lone CR kept", u"A\rB", "A\rB"},
        {"LF CR is no pair", u"A\n\rB", "A\n\rB"},
        {"breaks only", u"\r\n\r\n", "<br><br>"},
        {"CR before CR LF", u"\r\r\n", "\r<br>"},
        {"Japanese", u"日本語", kNihongo},
        {"second byte 0x5C", u"表\r\n示", kHyou + "<br>" + "\x8E\xA6"},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case reuses t.stf; this works because each load empties the table before reading.
        Bytes file = StfHeader(1) + TextRecord(4, c.utf16) + NameRecord(4, "n");
        ASSERT_EQ(0, LoadStfTable(Put(file).c_str()));
        ASSERT_EQ(1, g_stfTable.texts.count);
        EXPECT_EQ((std::vector<LoadedText>{{4, kReservedField, c.stored}}), LoadedTexts());
    }
}

// 2000 lines of 3 UTF-16 units each (6000 units) become 1000 × 5 + 1000 × 6 = 11000 stored bytes,
// so the stored text grows well beyond the record's unit count.
TEST_F(StfReaderTest, FoldsEveryBreakOfALongMixedText) {
    std::u16string text;
    Bytes stored;
    for (int i = 0; i < 2000; ++i) {
        text += i % 2 ? u"あ\r\n" : u"x\r\n";
        stored += (i % 2 ? kA : Bytes("x")) + "<br>";
    }
    Bytes file = StfHeader(1) + TextRecord(1, text) + NameRecord(1, "n");
    ASSERT_EQ(0, LoadStfTable(Put(file).c_str()));
    // Each LoadedTexts call rebuilds the list and repeats its block-size checks.
    ASSERT_EQ(1u, LoadedTexts().size());
    EXPECT_EQ(stored, LoadedTexts()[0].text);
}

TEST_F(StfReaderTest, EmptyTextsAndNamesLoadAsEmptyEntries) {
    // An empty text first, and a name of length 0 as the writer makes for an
    // empty name; bytes above 0x7F in a name are stored unconverted.
    Bytes highName = "\x83\x65\xFF\x80";
    // The empty text at index 9 keeps its reserved value 0x12345678 and still sorts last.
    Bytes file = StfHeader(3) + TextRecord(9, u"", 0x12345678) + TextRecord(2, u"two") +
                 TextRecord(5, u"five") + NameRecord(9, "nine") + NameRecord(2, "") +
                 NameRecord(5, highName);
    ASSERT_EQ(0, LoadStfTable(Put(file).c_str()));
    EXPECT_EQ((std::vector<LoadedText>{{2, kReservedField, "two"}, {5, kReservedField, "five"},
                                       {9, 0x12345678, ""}}),
              LoadedTexts());
    EXPECT_EQ((std::vector<LoadedName>{{2, ""}, {5, highName}, {9, "nine"}}), LoadedNames());
}

TEST_F(StfReaderTest, ComparesIndicesUnsignedAndKeepsDuplicates) {
    // Indices 0x80000000 and 0xFFFFFFFF are negative as signed values; the expected order puts
    // them last, so the sort compares unsigned. Both records with index 1 survive.
    Bytes file = StfHeader(5) + TextRecord(0xFFFFFFFF, u"max") + TextRecord(1, u"one") +
                 TextRecord(0x80000000, u"half") + TextRecord(1, u"uno") + TextRecord(0, u"zero") +
                 NameRecord(0xFFFFFFFF, "max") + NameRecord(1, "one") + NameRecord(0x80000000, "half") +
                 NameRecord(1, "uno") + NameRecord(0, "zero");
    ASSERT_EQ(0, LoadStfTable(Put(file).c_str()));
    std::vector<uint32_t> indices;
    for (const LoadedName& name : LoadedNames())
        indices.push_back(name.index);
    // Which of "one" and "uno" comes first is not checked here; the tests further down pin that
    // order.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 1, 0x80000000, 0xFFFFFFFF}), indices);
    EXPECT_EQ(5u, LoadedTexts().size());
}

TEST_F(StfReaderTest, MissingPathOrFileFailsWithMinusOne) {
    ASSERT_EQ(0, LoadStfTable(Put(ThreeEntryFile()).c_str()));
    // The good table loaded just before is already gone after the failed call, as the next lines
    // check.
    EXPECT_EQ(-1, LoadStfTable(nullptr));
    EXPECT_EQ(0, g_stfTable.names.count) << "a load empties the table first";
    EXPECT_EQ(0, g_stfTable.texts.count);
    // An empty path fails the same way as a null one.
    EXPECT_EQ(-1, LoadStfTable(""));
    EXPECT_EQ(-1, LoadStfTable(PathOf("absent.stf").c_str()));
}

// The codes mark the point of failure: -2 means fewer than 13 header bytes, -3 a wrong magic
// (checked byte by byte, since one wrong byte gives -3 while "\xCD" alone gives -2), -4/-5/-7 the
// text record header, length limit and data, and -9/-10/-11 the same for names. A length of
// 0x3FFFFFFE passes the limit and fails only as short data (-7), while 0x3FFFFFFF is rejected
// (-5).
TEST_F(StfReaderTest, EachDamagedFileFailsWithItsCode) {
    // A complete text section with no names, shared by every name-section case.
    const Bytes oneText = StfHeader(1) + TextRecord(1, u"ab");
    struct Case {
        const char* label;
        Bytes file;
        int expected;
    } cases[] = {
        {"empty file", "", -2},
        {"magic byte only", "\xCD", -2},
        {"header of 12 bytes", StfHeader(1).substr(0, 12), -2},
        {"magic in the wrong byte order", "\xAB\xCD" + StfHeader(0).substr(2), -3},
        {"wrong first byte alone", Bytes(1, '\0'), -3},
        {"right first, wrong second byte", Bytes("\xCD\x00", 2) + StfHeader(0).substr(2), -3},
        {"no text record", StfHeader(1), -4},
        {"second text record missing", StfHeader(2) + TextRecord(1, u"ab"), -4},
        {"text record header cut short", StfHeader(1) + TextRecord(1, u"ab").substr(0, 7), -4},
        {"text length 0x3FFFFFFF", StfHeader(1) + TextRecordRaw(1, 0x3FFFFFFF, "abcd"), -5},
        {"text length 0xFFFFFFFF", StfHeader(1) + TextRecordRaw(1, 0xFFFFFFFF, "abcd"), -5},
        {"no text data", StfHeader(1) + TextRecordRaw(1, 1, ""), -7},
        {"text data cut short", StfHeader(1) + TextRecordRaw(1, 3, Utf16Le(u"ab")), -7},
        {"text data short by one byte", StfHeader(1) + TextRecordRaw(1, 2, Utf16Le(u"ab").substr(0, 3)), -7},
        {"huge text length in a short file", StfHeader(1) + TextRecordRaw(1, 0x3FFFFFFE, "ab"), -7},
        {"no name record", oneText, -9},
        {"name record header cut short", oneText + NameRecord(1, "n").substr(0, 5), -9},
        {"second name record missing",
         StfHeader(2) + TextRecord(1, u"a") + TextRecord(2, u"b") + NameRecord(1, "n"), -9},
        {"name length 0x7FFFFFFF", oneText + NameRecordRaw(1, 0x7FFFFFFF, "n"), -10},
        {"name length 0xFFFFFFFF", oneText + NameRecordRaw(1, 0xFFFFFFFF, "n"), -10},
        {"no name bytes", oneText + NameRecordRaw(1, 1, ""), -11},
        {"name bytes cut short", oneText + NameRecordRaw(1, 5, "ab"), -11},
        {"huge name length in a short file", oneText + NameRecordRaw(1, 0x7FFFFFFE, "abc"), -11},
    };
    // Written under its own name so that Put(c.file), which writes t.stf, never overwrites it.
    const std::string good = Put(ThreeEntryFile(), "good.stf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A good table first, so that nothing of it may stand in for what
        // the damaged file lacks.
        ASSERT_EQ(0, LoadStfTable(good.c_str()));
        EXPECT_EQ(c.expected, LoadStfTable(Put(c.file).c_str()));
        // From -4 down, the header was fully read and is already in the table when the load fails;
        // for -2 and -3 nothing about it is checked.
        if (c.expected <= -4) {
            EXPECT_EQ(Bytes(c.file, 0, kStfHeaderSize),
                      Bytes(reinterpret_cast<const char*>(g_stfTable.header), kStfHeaderSize));
        }
        // The damaged files use indices 1 and 2 only; the good one 3, 5, 7.
        for (const LoadedText& text : LoadedTexts())
            EXPECT_LT(text.index, 3u);
        // Records read before the failure may stay in the table, but none of the good table's 3, 5
        // or 7 may remain.
        for (const LoadedName& name : LoadedNames())
            EXPECT_LT(name.index, 3u);
    }
}

TEST_F(StfReaderTest, FailedLoadKeepsTheRecordsReadInFileOrder) {
    Bytes file = StfHeader(3) + TextRecord(7, u"seven") + TextRecord(3, u"three") + TextRecord(5, u"five") +
                 NameRecord(7, "g") + NameRecord(3, "c") + NameRecord(5, "e").substr(0, 6);
    // The third name record keeps only 6 of its 8 header bytes, so reading stops there with -9.
    ASSERT_EQ(-9, LoadStfTable(Put(file).c_str()));
    // The lists are still in file order (7, 3, 5), so a load that fails here stops before any
    // sorting.
    EXPECT_EQ((std::vector<LoadedText>{{7, kReservedField, "seven"}, {3, kReservedField, "three"},
                                       {5, kReservedField, "five"}}),
              LoadedTexts());
    EXPECT_EQ((std::vector<LoadedName>{{7, "g"}, {3, "c"}}), LoadedNames());
}

TEST_F(StfReaderTest, EveryAllocationFailureEndsInACodeOrASuccess) {
    // Texts that grow from record to record and hold breaks, so that every
    // working buffer is taken and grown.
    Bytes file = StfHeader(4) + TextRecord(2, u"日本\r\n語") + TextRecord(1, u"A\r\nB\r\nC and a longer tail") +
                 TextRecord(4, u"") + TextRecord(3, u"x\ny") + NameRecord(3, "c") + NameRecord(1, "a") +
                 NameRecord(4, "") + NameRecord(2, "b");
    const std::string path = Put(file);
    std::set<int> seen;
    // Attempt n makes the nth allocation fail; the walk ends at the first n the load never
    // reaches.
    ForEachAllocationFailure([&](long n) {
        MemFailAt(n);
        int result = LoadStfTable(path.c_str());
        // Read before MemFailAt(0), which may reset the count.
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        SCOPED_TRACE(n);
        // Allocation failures show only as these codes. -5 and -10 are shared with the
        // length-limit checks, so they are allowed here but not required below.
        EXPECT_TRUE(result == 0 || result == -5 || result == -6 || result == -8 || result == -10 ||
                    result == -12)
            << result;
        if (result == 0) {
            std::vector<LoadedName> names = LoadedNames();
            EXPECT_EQ(4u, names.size());
            // Name index 1 is "a" and sorts first.
            EXPECT_EQ("a", names.empty() ? "" : names[0].name);
            EXPECT_EQ(4u, LoadedTexts().size());
        } else {
            EXPECT_LE(g_stfTable.texts.count, 4);
            EXPECT_LE(g_stfTable.names.count, 4);
        }
        seen.insert(result);
        return reached;
    });
    for (int code : {0, -5, -6, -8, -12})
        EXPECT_EQ(1u, seen.count(code)) << "no allocation failure gave " << code;
    // And the table loads whole once memory is there again.
    ASSERT_EQ(0, LoadStfTable(path.c_str()));
    // The first text is index 1, with its two CR LF pairs folded.
    EXPECT_EQ("A<br>B<br>C and a longer tail", LoadedTexts()[0].text);
}

// ---- Order among equal indices ----------------------------------------------

typedef std::pair<uint32_t, std::string> Keyed;  // index, tag telling records apart

// The exchange sort that defines the table's order, run exactly as stated.
void ExchangeSort(std::vector<Keyed>& items) {
    // Pass i swaps position i with every later smaller index, so equal indices can change order.
    // For (1,a),(1,b),(0,c), pass 0 swaps positions 0 and 2, giving (0,c),(1,b),(1,a), and pass 1
    // leaves b before a, reversing them.
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            if (items[i].first > items[j].first)
                std::swap(items[i], items[j]);
}

// The same passes for tables with a handful of distinct indices, fast enough
// for large tables: pass i swaps position i with the first later position
// whose index is below the one now at i, again and again; one ordered set of
// positions per index finds that position.
void ExchangeSortFewKeys(std::vector<Keyed>& items) {
    // Maps each index value to the positions holding it, updated on every swap so it always
    // matches items.
    std::map<uint32_t, std::set<size_t>> positions;
    for (size_t i = 0; i < items.size(); ++i)
        positions[items[i].first].insert(i);
    for (size_t i = 0; i < items.size(); ++i) {
        // Position i is settled by this pass, so it must not be found as a later position.
        positions[items[i].first].erase(i);
        // As in ExchangeSort, j continues after the last swap against the new value at i, so only
        // positions beyond from are searched.
        size_t from = i;
        for (;;) {
            size_t next = items.size();
            // The map iterates in ascending key order, so the loop stops at the first key not
            // below the value at i; only smaller keys can cause a swap.
            for (const auto& entry : positions) {
                if (entry.first >= items[i].first)
                    break;
                auto it = entry.second.upper_bound(from);
                if (it != entry.second.end())
                    next = std::min(next, *it);
            }
            // No later smaller index is left, so position i is final.
            if (next == items.size())
                break;
            // Position next receives the old value at i, so its entry moves from one key's set to
            // the other before the swap.
            positions[items[next].first].erase(next);
            positions[items[i].first].insert(next);
            std::swap(items[i], items[next]);
            from = next;
        }
    }
}

// Writes the texts in the given order and the names in reverse, loads the
// file and checks each list against the reference order of its own section.
template <class Reference>
void ExpectLoadOrder(const std::string& path, const std::vector<uint32_t>& keys, Reference reference) {
    std::vector<Keyed> texts, names;
    Bytes textSection, nameSection;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Tags are ASCII, so they survive conversion unchanged and can tell apart records with
        // equal indices.
        std::string tag = "t" + std::to_string(i);
        texts.push_back({keys[i], tag});
        textSection += TextRecord(keys[i], std::u16string(tag.begin(), tag.end()));
    }
    // Names are written in reverse, so equal-index names start in the opposite order to the texts,
    // and each section's reference order is computed from its own starting order.
    for (size_t i = keys.size(); i-- > 0;) {
        std::string tag = "n" + std::to_string(i);
        names.push_back({keys[i], tag});
        nameSection += NameRecord(keys[i], tag);
    }
    WriteFileBytes(path, StfHeader(static_cast<int32_t>(keys.size())) + textSection + nameSection);
    ASSERT_EQ(0, LoadStfTable(path.c_str()));
    // The reference sorts the expected lists in place, from the order in which they were written.
    reference(texts);
    reference(names);

    std::vector<Keyed> loadedTexts, loadedNames;
    for (const LoadedText& t : LoadedTexts())
        loadedTexts.push_back({t.index, t.text});
    for (const LoadedName& n : LoadedNames())
        loadedNames.push_back({n.index, n.name});
    // One comparison of whole lists: a mismatch would otherwise flood the log.
    auto firstDifference = [](const std::vector<Keyed>& a, const std::vector<Keyed>& b) {
        if (a.size() != b.size())
            return std::string("size ") + std::to_string(a.size()) + " vs " + std::to_string(b.size());
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return "position " + std::to_string(i) + ": " + std::to_string(a[i].first) + "/" + a[i].second +
                       " vs " + std::to_string(b[i].first) + "/" + b[i].second;
        return std::string();
    };
    EXPECT_EQ("", firstDifference(texts, loadedTexts)) << "texts list";
    EXPECT_EQ("", firstDifference(names, loadedNames)) << "names list";
}

TEST_F(StfReaderTest, SortMatchesTheExchangeSortOnRandomTablesWithDuplicates) {
    const std::vector<uint32_t> extremes = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    std::mt19937 random(20240611);
    for (size_t size : {2, 3, 5, 10, 64, 500, 3000}) {
        // For size 2, size / 10 + 1 is 1, so some pools repeat; the loop still runs them.
        for (size_t distinct : {size_t{1}, size_t{2}, size_t{3}, size / 10 + 1, size}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", distinct " + std::to_string(distinct));
            // A pool of indices with the unsigned extremes among them.
            std::vector<uint32_t> pool;
            for (size_t k = 0; k < distinct; ++k)
                pool.push_back(k < extremes.size() ? extremes[(k * 3) % extremes.size()] : random());
            std::vector<uint32_t> keys(size);
            for (uint32_t& key : keys)
                key = pool[random() % pool.size()];
            ExpectLoadOrder(PathOf("random.stf"), keys, ExchangeSort);
        }
    }
}

TEST_F(StfReaderTest, SortMatchesTheExchangeSortOnOrderedTablesWithDuplicates) {
    std::vector<uint32_t> ascending;
    // Key k appears 1 + k % 4 times, giving runs of 1, 2, 3 and 4 equal indices; the last run may
    // push the size slightly past 3000.
    for (uint32_t key = 0; ascending.size() < 3000; ++key)
        ascending.insert(ascending.end(), 1 + key % 4, key * 7);
    {
        SCOPED_TRACE("ascending");
        ExpectLoadOrder(PathOf("ascending.stf"), ascending, ExchangeSort);
    }
    std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());
    {
        SCOPED_TRACE("descending");
        ExpectLoadOrder(PathOf("descending.stf"), descending, ExchangeSort);
    }
    // Ascending but for one small index at the end, which drags equal runs.
    std::vector<uint32_t> tail = ascending;
    tail.push_back(1);
    {
        SCOPED_TRACE("one small index last");
        ExpectLoadOrder(PathOf("tail.stf"), tail, ExchangeSort);
    }
}

TEST_F(StfReaderTest, SortsALargeShuffledTableOfDistinctIndices) {
    std::vector<uint32_t> keys(200000);
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = static_cast<uint32_t>(i * 21473u + (i % 2 ? 0x80000000u : 0u));
    // The fixed seed makes every run load the same order.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    // With no equal indices the exchange sort's result is the ascending order.
    ExpectLoadOrder(PathOf("large.stf"), keys, [](std::vector<Keyed>& items) {
        std::sort(items.begin(), items.end(),
                  [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
    });
}

TEST_F(StfReaderTest, SortsALargeShuffledTableWithFewDistinctIndices) {
    const uint32_t pool[] = {0, 1, 0x80000000, 0xFFFFFFFF};
    std::mt19937 random(99);
    auto randomKeys = [&](size_t size) {
        std::vector<uint32_t> keys(size);
        for (uint32_t& key : keys)
            key = pool[random() % 4];
        return keys;
    };
    {
        // The fast reference agrees with the stated sort where both can run.
        std::vector<uint32_t> keys = randomKeys(2000);
        std::vector<Keyed> slow, fast;
        for (size_t i = 0; i < keys.size(); ++i)
            slow.push_back({keys[i], std::to_string(i)});
        fast = slow;
        ExchangeSort(slow);
        ExchangeSortFewKeys(fast);
        ASSERT_TRUE(slow == fast);
    }
    // With four values, each search looks at no more than three sets, which keeps 200000 entries
    // practical.
    ExpectLoadOrder(PathOf("large.stf"), randomKeys(200000), ExchangeSortFewKeys);
}

}  // namespace
