// Shared pieces of the STF tests: STF files built byte by byte, a parser for
// what the writer produces, a view of the loaded table, a scratch directory,
// and guards for the process-wide state the STF code reads.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/globals.h"
#include "common/memory.h"
#include "common/messages.h"
#include "stf/program_profile.h"
#include "stf/stf_table.h"
#include "testsupport/test_support.h"

namespace stf_test {

namespace fs = std::filesystem;

// Binary-safe byte strings.
using Bytes = std::string;

inline Bytes U32(uint32_t value) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return b;
}

inline uint32_t GetU32(const Bytes& b, size_t at) {
    return ReadU32(b.data() + at);
}

inline Bytes Utf16Le(const std::u16string& text) {
    Bytes b;
    for (char16_t unit : text) {
        b += static_cast<char>(unit & 0xFF);
        b += static_cast<char>(unit >> 8);
    }
    return b;
}

// The 13 header bytes, with the fields the reader ignores open to change.
inline Bytes StfHeader(int32_t count, uint8_t one = 0x01, uint32_t countPlusOne = 0) {
    Bytes b = "\xCD\xAB";
    b += Bytes(2, '\0');
    b += static_cast<char>(one);
    b += U32(countPlusOne ? countPlusOne : static_cast<uint32_t>(count) + 1);
    b += U32(static_cast<uint32_t>(count));
    return b;
}

// A text record whose length field states `units`, followed by `payload`
// (which may be cut short or run long on purpose).
inline Bytes TextRecordRaw(uint32_t index, uint32_t units, const Bytes& payload,
                           uint32_t reserved = kReservedField) {
    return U32(index) + U32(reserved) + U32(units) + payload;
}

inline Bytes TextRecord(uint32_t index, const std::u16string& text, uint32_t reserved = kReservedField) {
    return TextRecordRaw(index, static_cast<uint32_t>(text.size()), Utf16Le(text), reserved);
}

inline Bytes NameRecordRaw(uint32_t index, uint32_t length, const Bytes& payload) {
    return U32(index) + U32(length) + payload;
}

inline Bytes NameRecord(uint32_t index, const Bytes& name) {
    return NameRecordRaw(index, static_cast<uint32_t>(name.size()), name);
}

// An STF file as the writer laid it out.
struct ParsedStf {
    struct TextRec {
        uint32_t index;
        uint32_t reserved;
        std::u16string text;
    };
    struct NameRec {
        uint32_t index;
        Bytes name;
    };
    Bytes header;
    std::vector<TextRec> texts;
    std::vector<NameRec> names;
    Bytes trailing;
};

// Parses by the header's count; a file cut short is a test failure.
inline ParsedStf ParseStf(const Bytes& file) {
    ParsedStf out;
    if (file.size() < static_cast<size_t>(kStfHeaderSize)) {
        ADD_FAILURE() << "STF file shorter than its header: " << file.size() << " bytes";
        return out;
    }
    out.header = file.substr(0, kStfHeaderSize);
    int32_t count = static_cast<int32_t>(GetU32(file, kStfCountOffset));
    size_t pos = kStfHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        if (file.size() - pos < static_cast<size_t>(kTextRecordHeaderSize)) {
            ADD_FAILURE() << "text record " << i << " cut short";
            return out;
        }
        ParsedStf::TextRec rec{GetU32(file, pos), GetU32(file, pos + 4), u""};
        uint32_t units = GetU32(file, pos + 8);
        pos += kTextRecordHeaderSize;
        if (file.size() - pos < 2ull * units) {
            ADD_FAILURE() << "text " << i << " cut short";
            return out;
        }
        for (uint32_t u = 0; u < units; ++u, pos += 2)
            rec.text += static_cast<char16_t>(static_cast<unsigned char>(file[pos]) |
                                              (static_cast<unsigned char>(file[pos + 1]) << 8));
        out.texts.push_back(rec);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (file.size() - pos < static_cast<size_t>(kNameRecordHeaderSize)) {
            ADD_FAILURE() << "name record " << i << " cut short";
            return out;
        }
        uint32_t index = GetU32(file, pos);
        uint32_t length = GetU32(file, pos + 4);
        pos += kNameRecordHeaderSize;
        if (file.size() - pos < length) {
            ADD_FAILURE() << "name " << i << " cut short";
            return out;
        }
        out.names.push_back({index, file.substr(pos, length)});
        pos += length;
    }
    out.trailing = file.substr(pos);
    return out;
}

// One entry of g_stfTable as its blocks hold it.
struct LoadedText {
    uint32_t index;
    uint32_t reserved;
    Bytes text;   // by the block's length field
    bool operator==(const LoadedText& o) const {
        return index == o.index && reserved == o.reserved && text == o.text;
    }
};
struct LoadedName {
    uint32_t index;
    Bytes name;   // by the block's length field
    bool operator==(const LoadedName& o) const { return index == o.index && name == o.name; }
};

inline std::ostream& operator<<(std::ostream& os, const LoadedText& t) {
    return os << "{" << t.index << ", " << t.reserved << ", \"" << t.text << "\"}";
}
inline std::ostream& operator<<(std::ostream& os, const LoadedName& n) {
    return os << "{" << n.index << ", \"" << n.name << "\"}";
}

inline std::vector<LoadedText> LoadedTexts() {
    std::vector<LoadedText> out;
    const BlockList& list = g_stfTable.texts;
    for (int i = 0; i < list.count; ++i) {
        int size = 0;
        const char* block = list.GetAt(i, &size);
        if (!block) {
            ADD_FAILURE() << "texts list has no block at " << i;
            continue;
        }
        uint32_t length = ReadU32(block + 8);
        // The text and its NUL, then the loss flags when the text lost anything.
        EXPECT_EQ(size, TextBlockSize(static_cast<int>(length), TextLossAt(i))) << "text block " << i;
        EXPECT_EQ('\0', block[kTextBlockTextOffset + length]) << "text block " << i;
        out.push_back({ReadU32(block), ReadU32(block + 4), Bytes(block + kTextBlockTextOffset, length)});
    }
    return out;
}

inline std::vector<LoadedName> LoadedNames() {
    std::vector<LoadedName> out;
    const BlockList& list = g_stfTable.names;
    for (int i = 0; i < list.count; ++i) {
        int size = 0;
        const char* block = list.GetAt(i, &size);
        if (!block) {
            ADD_FAILURE() << "names list has no block at " << i;
            continue;
        }
        uint32_t length = ReadU32(block + 4);
        EXPECT_EQ(size, kNameBlockNameOffset + static_cast<int>(length) + 1) << "name block " << i;
        EXPECT_EQ('\0', block[kNameBlockNameOffset + length]) << "name block " << i;
        out.push_back({ReadU32(block), Bytes(block + kNameBlockNameOffset, length)});
    }
    return out;
}

inline Bytes ReadFileBytes(const std::string& path) {
    return testsupport::ReadBytes(path);
}

inline void WriteFileBytes(const std::string& path, const Bytes& content) {
    testsupport::WriteBytes(path, content);
}

// The UTF-8 form of one of the tools' own texts.
inline std::string Utf8Of(const char* sjis) {
    for (int i = 0; i < kAllMessageCount; ++i)
        if (kAllMessages[i].sjis == sjis)
            return kAllMessages[i].utf8;
    return sjis;  // plain ASCII, e.g. a path
}

// What a message box leaves on stderr.
inline std::string ErrorBox(const char* text) {
    return testsupport::ErrorBoxLine(Utf8Of(text));
}
inline std::string NoticeBox(const char* text) {
    return testsupport::NoticeBoxLine(Utf8Of(text));
}

// Captures stderr for its lifetime; ends the capture even when a test bails out.
class StderrCapture {
public:
    StderrCapture() { testing::internal::CaptureStderr(); }
    ~StderrCapture() {
        if (active_)
            testing::internal::GetCapturedStderr();
    }
    std::string Take() {
        active_ = false;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool active_ = true;
};

// Standard input from /dev/null, so the save dialog finds nobody to ask.
class StdinNotTerminal {
public:
    StdinNotTerminal() {
        saved_ = dup(STDIN_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
    }
    ~StdinNotTerminal() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

using testsupport::StdinTerminalAnswers;
using testsupport::CurrentDirectory;

// The converter's behaviour inside the shared code, without its path hooks.
inline ProgramProfile ConverterProfile() {
    ProgramProfile profile = kEditorProfile;
    profile.foldRowLineBreaks = true;
    profile.checkNameWrites = true;
    profile.showPathWhenOutputFails = true;
    return profile;
}

// Every STF test starts from an empty table, the editor's profile, TAB as
// delimiter and no allocation failure, in a scratch directory of its own.
class StfTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetState();
        scratch = std::make_unique<testsupport::ScratchDir>("stf");
        dir = scratch->path();
    }
    void TearDown() override {
        ResetState();
        scratch.reset();
    }
    static void ResetState() {
        MemFailAt(0);
        g_stfTable.names.Clear();
        g_stfTable.texts.Clear();
        memset(g_stfTable.header, 0, sizeof g_stfTable.header);
        g_fieldDelimiter = '\t';
        SetProgramProfile(kEditorProfile);
    }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }

    // Writes content as a file of the scratch directory; its path.
    std::string Put(const Bytes& content, const std::string& name = "t.stf") const {
        std::string path = PathOf(name);
        WriteFileBytes(path, content);
        return path;
    }

    // Names in the scratch directory (recursively), sorted.
    std::vector<std::string> Listing() const { return testsupport::ListTree(dir.string()); }

    std::unique_ptr<testsupport::ScratchDir> scratch;
    fs::path dir;
};

// Calls attempt(n) for n = 1, 2, ... until the nth allocation is no longer
// reached; attempt sets MemFailAt(n) itself right before the call under test
// and returns whether MemCallCount() reached n.
template <class Attempt>
void ForEachAllocationFailure(Attempt attempt) {
    for (long n = 1;; ++n) {
        bool reached = attempt(n);
        MemFailAt(0);
        if (!reached)
            return;
        if (n > 100000) {
            ADD_FAILURE() << "allocation walk does not end";
            return;
        }
    }
}

}  // namespace stf_test
