/*
 * Builds the editor tests' fixtures. ResetTable, AddEntry and AddNameOnly write blocks straight
 * into g_stfTable in the reader's layout and keep the header's count equal to the number of name
 * blocks. StfFile lays out a whole file's bytes by hand instead. TempDir gives each test its own
 * directory and removes it recursively when destroyed. FakeView keeps the dialog's state in plain
 * members: Type stores a field's text and then dispatches that field's change command, so commands
 * run as after a real edit, and list operations are appended to log in order.
 */
#include "editor/tests/stf_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/win32/resource.h"
#include "stf/rows.h"
#include "stf/stf_table.h"

namespace {

// Sent with a field's control id, so DispatchCommand treats Type as an edit of that field.
const int kEditChanged = 0x300;

void SetCount(int count) {
    WriteU32(g_stfTable.header + kStfCountOffset, static_cast<uint32_t>(count));
}

void AddBlock(BlockList& list, const std::string& bytes) {
    // Sized as the reader sizes its blocks: the content and one NUL.
    char* block = list.ResizeBlock(static_cast<int>(bytes.size()) + 1, nullptr);
    ASSERT_NE(block, nullptr);
    memcpy(block, bytes.data(), bytes.size());
    ASSERT_TRUE(list.AddBlock(block, static_cast<int>(bytes.size()) + 1));
}

std::string U32(uint32_t value) {
    char bytes[4];
    WriteU32(bytes, value);
    return std::string(bytes, 4);
}

}  // namespace

void ResetTable() {
    g_stfTable.names.Clear();
    g_stfTable.texts.Clear();
    memset(g_stfTable.header, 0, sizeof g_stfTable.header);
}

// The name block goes in first, so the header count follows the names list. AddEntry(1,
// "greeting", "Hello") gives a 16-byte name block and a 17-byte text block, each with one more
// byte for the NUL.
void AddEntry(uint32_t index, const std::string& name, const std::string& text, uint32_t reserved) {
    AddNameOnly(index, name);
    AddBlock(g_stfTable.texts, U32(index) + U32(reserved) + U32(static_cast<uint32_t>(text.size())) + text);
}

void AddNameOnly(uint32_t index, const std::string& name) {
    AddBlock(g_stfTable.names, U32(index) + U32(static_cast<uint32_t>(name.size())) + name);
    SetCount(g_stfTable.names.count);
}

// A position with no block reads as 0xDEADBEEF rather than as index 0.
uint32_t NameBlockIndex(int position) {
    const char* block = g_stfTable.names.GetAt(position);
    return block ? ReadU32(block) : 0xDEADBEEFu;
}

uint32_t TextBlockIndex(int position) {
    const char* block = g_stfTable.texts.GetAt(position);
    return block ? ReadU32(block) : 0xDEADBEEFu;
}

// Fields are joined by one space, so rows compare with list lines such as "1 cafe cafe ?".
std::string RowOf(int position) {
    TextBuffer row;
    if (FormatEntryRow(row, position, " ") != 0)
        return "(none)";
    return row.Text();
}

// Each text character is followed by a zero byte, so ASCII becomes UTF-16LE, while the size field
// counts characters: "Hi" gives size 2 and four bytes. Names follow all texts and may come in
// another order.
std::string StfFile(const std::vector<FixtureEntry>& texts, const std::vector<FixtureEntry>& names) {
    uint32_t count = static_cast<uint32_t>(names.size());
    std::string file = "\xCD\xAB";
    file += std::string("\0\0\x01", 3) + U32(count + 1) + U32(count);
    for (const FixtureEntry& entry : texts) {
        file += U32(entry.index) + U32(0xFFFFFFFFu) + U32(static_cast<uint32_t>(entry.text.size()));
        for (char c : entry.text) {
            file += c;
            file += '\0';
        }
    }
    for (const FixtureEntry& entry : names)
        file += U32(entry.index) + U32(static_cast<uint32_t>(entry.name.size())) + entry.name;
    return file;
}

// mkdtemp fills in the X's of a writable copy. On failure dir_ stays empty and Path yields
// "/name".
TempDir::TempDir() {
    std::string pattern = ::testing::TempDir() + "quillpad-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    EXPECT_NE(made, nullptr);
    dir_ = made ? made : "";
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::Path(const std::string& name) const {
    return dir_ + "/" + name;
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool TempDir::Read(const std::string& name, std::string* bytes) const {
    std::ifstream in(Path(name), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

bool TempDir::Exists(const std::string& name) const {
    return std::filesystem::exists(Path(name));
}

void FakeView::Type(EntryField field, const std::string& text) {
    fields[static_cast<int>(field)] = text;
    DispatchCommand(*this, IDC_FIELD_INDEX + static_cast<int>(field), kEditChanged);
}

int FakeView::FieldTextLength(EntryField field) {
    return static_cast<int>(fields[static_cast<int>(field)].size()) + lengthSlack;
}

// Copies at most size - 1 bytes and always ends with a NUL: "hello" with size 4 reads "hel". A
// size below 1 writes nothing.
void FakeView::ReadField(EntryField field, char* buffer, int size) {
    if (size < 1)
        return;
    const std::string& text = fields[static_cast<int>(field)];
    size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Showing also notifies, as an edit control does when its text is set, so a shown entry reaches
// the change handlers.
void FakeView::ShowField(EntryField field, const char* text) {
    Type(field, text);
}

// An out-of-range line is still logged but leaves lines unchanged.
void FakeView::DeleteLine(int line) {
    log.push_back("delete " + std::to_string(line));
    if (line >= 0 && line < static_cast<int>(lines.size()))
        lines.erase(lines.begin() + line);
}

void FakeView::InsertLine(int line, const char* text) {
    log.push_back("insert " + std::to_string(line));
    if (line >= 0 && line <= static_cast<int>(lines.size()))
        lines.insert(lines.begin() + line, text);
}

// The filter is copied string by string, each with its NUL, up to the empty string that ends it.
// The chosen path is written only when chooseResult is nonzero, cut to fileNameSize.
int FakeView::ChooseFile(FileDialog& dialog) {
    dialogShown = true;
    lastDialog = dialog;
    lastFilter.clear();
    if (dialog.filter) {
        const char* p = dialog.filter;
        while (*p) {
            lastFilter.append(p, strlen(p) + 1);
            p += strlen(p) + 1;
        }
    }
    if (chooseResult)
        snprintf(dialog.fileName, dialog.fileNameSize, "%s", chosenPath.c_str());
    return chooseResult;
}

// An empty caption succeeds with empty text.
int FakeView::GetCaption(TextBuffer& text) {
    text.Clear();
    return caption.empty() ? 1 : text.SetString(caption.c_str());
}

void FakeView::ResetList() {
    log.push_back("reset");
    lines.clear();
}

void FakeView::BeginFill(int count) {
    log.push_back("begin " + std::to_string(count));
}

void FakeView::AddLine(const char* line) {
    lines.push_back(line);
}

void FakeView::EndFill() {
    log.push_back("end");
}

void FakeView::SelectLine(int line) {
    log.push_back("select " + std::to_string(line));
    selected = line;
}

SaveAnswer FakeView::AskToSaveChanges() {
    ++questions;
    if (answers.empty())
        return SaveAnswer::Stay;
    SaveAnswer answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}
