// The compiled resources of quillpad.exe, read back from the .res file that
// the resource compiler makes of the script.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Ordinal resource types and a language id as the .res headers store them; kDsSetFont is the
// dialog style bit after which a template carries its font size and face.
const uint16_t kTypeDialog = 5;
const uint16_t kTypeManifest = 24;
const uint16_t kLanguageJapanese = 0x0411;
const uint32_t kDsSetFont = 0x40;

// One entry of the .res file; type and name keep an ordinal as "#n" so that both forms compare as
// strings, and data is a copy of the entry's bytes, which later Readers index from 0.
struct Resource {
    std::u16string type;  // "#n" for an ordinal
    std::u16string name;
    uint16_t language = 0;
    std::string data;
};

// Reads little-endian words from pos onward. A read past the end sets Ok to false for good and
// yields 0, so a cut-short file ends String and leaves later values 0 rather than reading out of
// range.
class Reader {
public:
    Reader(const std::string& bytes, size_t pos) : bytes_(bytes), pos_(pos) {}
    bool Ok() const { return ok_; }
    size_t Pos() const { return pos_; }
    uint16_t Word() {
        if (pos_ + 2 > bytes_.size()) {
            ok_ = false;
            return 0;
        }
        // Low byte first: bytes 0x41 0x00 give 0x0041.
        uint16_t value = static_cast<uint8_t>(bytes_[pos_]) | (static_cast<uint8_t>(bytes_[pos_ + 1]) << 8);
        pos_ += 2;
        return value;
    }
    uint32_t Dword() {
        uint32_t low = Word();
        return low | (static_cast<uint32_t>(Word()) << 16);
    }
    // UTF-16 units up to a 0 terminator, which is consumed but not kept; the loop also stops once
    // a read fails.
    std::u16string String() {
        std::u16string text;
        for (uint16_t c = Word(); ok_ && c != 0; c = Word())
            text += static_cast<char16_t>(c);
        return text;
    }
    // A name or an ordinal, as resource headers and dialog templates hold them.
    std::u16string NameOrOrdinal() {
        // 0 means no name (no menu, the standard class); 0xFFFF is followed by an ordinal word, so
        // 0xFFFF 0x0080 gives "#128"; anything else is the first unit of a string, so the read is
        // undone and the string read whole.
        uint16_t first = Word();
        if (first == 0)
            return u"";
        if (first == 0xFFFF) {
            std::string number = "#" + std::to_string(Word());
            return std::u16string(number.begin(), number.end());
        }
        pos_ -= 2;
        return String();
    }
    // Rounds up to a multiple of four, reckoned from the start of bytes_: 13 becomes 16, 16 stays.
    void AlignDword() { pos_ = (pos_ + 3) & ~static_cast<size_t>(3); }

private:
    const std::string& bytes_;
    size_t pos_;
    bool ok_ = true;
};

// Walks the .res file entry by entry: two size dwords, then type and name; an entry needs at least
// the 8 bytes of its sizes.
std::vector<Resource> ReadResources() {
    std::ifstream in(QUILLPAD_RES, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::string bytes = all.str();
    std::vector<Resource> resources;
    size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        Reader header(bytes, pos);
        uint32_t dataSize = header.Dword();
        uint32_t headerSize = header.Dword();
        Resource resource;
        resource.type = header.NameOrOrdinal();
        resource.name = header.NameOrOrdinal();
        // The header ends with the language word and two more dwords (version and
        // characteristics), so the language sits 10 bytes before its end whatever the lengths of
        // the names.
        Reader tail(bytes, pos + headerSize - 10);
        resource.language = tail.Word();
        // A short header or data running past the file fails the test once and stops the walk,
        // keeping the entries read so far.
        if (!header.Ok() || pos + headerSize + dataSize > bytes.size()) {
            ADD_FAILURE() << "resource file cut short at " << pos;
            break;
        }
        resource.data = bytes.substr(pos + headerSize, dataSize);
        // The first entry of every .res file is an empty marker.
        if (dataSize > 0)
            resources.push_back(resource);
        // Entries start on dword boundaries: at 0 with a 32-byte header and 30 bytes of data, the
        // next starts at 64, not 62.
        pos = (pos + headerSize + dataSize + 3) & ~static_cast<size_t>(3);
    }
    return resources;
}

// Only resources with an ordinal type and name are found, by comparing with the "#n" forms that
// NameOrOrdinal makes; the first match wins.
const Resource* Find(const std::vector<Resource>& resources, uint16_t type, uint16_t id) {
    std::string t = "#" + std::to_string(type);
    std::string n = "#" + std::to_string(id);
    for (const Resource& resource : resources)
        if (resource.type == std::u16string(t.begin(), t.end()) && resource.name == std::u16string(n.begin(), n.end()))
            return &resource;
    return nullptr;
}

struct Control {
    uint16_t id;
    std::u16string windowClass;
    std::u16string text;
    int16_t x, y, cx, cy;
    uint32_t style;
};

// Reads the next control of a template and compares it with want.
void ExpectControl(Reader& t, const Control& want) {
    // Each control item starts on a dword boundary of the template; then come style, extended
    // style, position and size, id, class, title and the creation data count, in that order.
    t.AlignDword();
    Control got;
    got.style = t.Dword();
    EXPECT_EQ(t.Dword(), 0u);  // no extended style
    got.x = t.Word();
    got.y = t.Word();
    got.cx = t.Word();
    got.cy = t.Word();
    got.id = t.Word();
    got.windowClass = t.NameOrOrdinal();
    got.text = t.NameOrOrdinal();
    EXPECT_EQ(t.Word(), 0);  // no creation data
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.windowClass, want.windowClass);
    EXPECT_EQ(got.text, want.text);
    // Comparing the four coordinates as one vector reports all of them in a single failure.
    EXPECT_EQ((std::vector<int16_t>{got.x, got.y, got.cx, got.cy}),
              (std::vector<int16_t>{want.x, want.y, want.cx, want.cy}));
    EXPECT_EQ(got.style, want.style) << std::hex << got.style;
}

TEST(DialogTemplate, IsTemplate101InJapaneseWithItsFrameCaptionAndFont) {
    std::vector<Resource> resources = ReadResources();
    const Resource* dialog = Find(resources, kTypeDialog, 101);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->language, kLanguageJapanese);

    Reader t(dialog->data, 0);
    uint32_t style = t.Dword();
    EXPECT_EQ(style, 0x80C808C0u);
    EXPECT_EQ(t.Dword(), 0u);  // no extended style
    uint16_t count = t.Word();
    // Seven controls, as many as the expected array below holds.
    EXPECT_EQ(count, 7);
    int16_t x = t.Word(), y = t.Word(), cx = t.Word(), cy = t.Word();
    EXPECT_EQ((std::vector<int16_t>{x, y, cx, cy}), (std::vector<int16_t>{0, 0, 363, 196}));
    EXPECT_EQ(t.NameOrOrdinal(), u"");  // no menu
    EXPECT_EQ(t.NameOrOrdinal(), u"");  // the standard dialog class
    EXPECT_EQ(t.String(), u"Quillpad");
    // The font size and face follow the caption only when this style bit is set; without it the
    // reads below would take control bytes.
    ASSERT_TRUE(style & kDsSetFont);
    EXPECT_EQ(t.Word(), 9);
    EXPECT_EQ(t.String(), u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");  // ＭＳ Ｐゴシック

    // In template order, which is the tab order. Classes are the predefined
    // ordinals: 0x80 button, 0x81 edit, 0x83 list box.
    const Control expected[] = {
        {1000, u"#131", u"", 7, 7, 296, 145, 0x50A10101u},
        {1001, u"#128", u"LOAD STF", 306, 7, 50, 16, 0x50010000u},
        {1002, u"#128", u"SAVE STF", 306, 27, 50, 16, 0x50010000u},
        {1004, u"#129", u"", 7, 155, 36, 16, 0x50810080u},
        {1005, u"#129", u"", 44, 155, 312, 16, 0x50810080u},
        {1006, u"#129", u"", 7, 173, 349, 16, 0x50810080u},
        {1003, u"#128", u"SAVE TEXT", 306, 47, 50, 16, 0x50010000u},
    };
    // The expected array's order must match the template's, since each control is read straight
    // after the last; the ASSERT on Ok stops at the first overrun so later controls are not
    // compared against zeros.
    for (const Control& want : expected) {
        SCOPED_TRACE(want.id);
        ExpectControl(t, want);
        ASSERT_TRUE(t.Ok());
    }
    // Ending exactly at the data's end shows that no bytes follow the last control.
    EXPECT_EQ(t.Pos(), dialog->data.size());
}

// The find dialog is a template of its own beside 101, in the same language
// and font. The label has an id of its own: a static of no id (0xFFFF) is
// what a message box's text is.
TEST(DialogTemplate, TheFindDialogIsTemplate102WithTheSameFont) {
    std::vector<Resource> resources = ReadResources();
    const Resource* dialog = Find(resources, kTypeDialog, 102);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->language, kLanguageJapanese);
    Reader t(dialog->data, 0);
    EXPECT_EQ(t.Dword(), 0x80C800C0u);
    EXPECT_EQ(t.Dword(), 0u);
    // Four controls, as many as the expected array below holds.
    EXPECT_EQ(t.Word(), 4);
    int16_t x = t.Word(), y = t.Word(), cx = t.Word(), cy = t.Word();
    EXPECT_EQ((std::vector<int16_t>{x, y, cx, cy}), (std::vector<int16_t>{0, 0, 236, 46}));
    EXPECT_EQ(t.NameOrOrdinal(), u"");
    EXPECT_EQ(t.NameOrOrdinal(), u"");
    EXPECT_EQ(t.String(), u"\u691C\u7D22");  // 検索
    EXPECT_EQ(t.Word(), 9);
    EXPECT_EQ(t.String(), u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");
    const Control expected[] = {
        {1100, u"#130", u"\u691C\u7D22\u3059\u308B\u6587\u5B57\u5217(&F):", 7, 9, 160, 8, 0x50000000u},
        {1101, u"#129", u"", 7, 22, 160, 14, 0x50810080u},
        {1102, u"#128", u"\u6B21\u3092\u691C\u7D22(&N)", 174, 6, 55, 15, 0x50010001u},
        {1103, u"#128", u"\u524D\u3092\u691C\u7D22(&P)", 174, 24, 55, 15, 0x50010000u},
    };
    for (const Control& want : expected) {
        SCOPED_TRACE(want.id);
        ExpectControl(t, want);
        ASSERT_TRUE(t.Ok());
    }
    EXPECT_EQ(t.Pos(), dialog->data.size());
}

// Accelerator entries: flags, key, command, padding; the last one is marked.
TEST(DialogTemplate, TheKeysAreOneAcceleratorTable) {
    const uint16_t kTypeAccelerator = 9;
    const uint16_t kVirtKey = 0x01, kShift = 0x04, kControl = 0x08, kLast = 0x80;
    std::vector<Resource> resources = ReadResources();
    const Resource* table = Find(resources, kTypeAccelerator, 103);
    ASSERT_NE(table, nullptr);
    // Command ids 1001 to 1003 are the button ids of template 101, so these keys give the same
    // commands as those buttons.
    const std::vector<std::vector<uint16_t>> expected = {
        {kVirtKey | kControl, 'O', 1001},
        {kVirtKey | kControl, 'S', 1002},
        {kVirtKey | kControl | kShift, 'S', 1003},
        {kVirtKey | kControl, 'F', 1201},
        {kVirtKey, 0x72, 1202},  // F3
        {kVirtKey | kShift | kLast, 0x72, 1203},
    };
    // Eight bytes an entry: this holds the table to exactly these six entries.
    ASSERT_EQ(table->data.size(), expected.size() * 8);
    Reader t(table->data, 0);
    for (const std::vector<uint16_t>& want : expected) {
        std::vector<uint16_t> got = {t.Word(), t.Word(), t.Word()};
        // The padding word is read to step to the next entry and is not compared.
        t.Word();
        EXPECT_EQ(got, want);
    }
}

TEST(DialogTemplate, TheManifestAsksForCommonControlsSix) {
    std::vector<Resource> resources = ReadResources();
    const Resource* manifest = Find(resources, kTypeManifest, 1);
    ASSERT_NE(manifest, nullptr);
    const std::string& xml = manifest->data;
    // The version and token are searched for only after the dependency's name, so a match earlier
    // in the manifest does not count.
    size_t dependency = xml.find("name=\"Microsoft.Windows.Common-Controls\"");
    ASSERT_NE(dependency, std::string::npos);
    EXPECT_NE(xml.find("version=\"6.0.0.0\"", dependency), std::string::npos);
    EXPECT_NE(xml.find("publicKeyToken=\"6595b64144ccf1df\"", dependency), std::string::npos);
}

}  // namespace
