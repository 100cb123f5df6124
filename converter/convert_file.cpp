#include "converter/convert_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/file_stream.h"
#include "common/globals.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "common/text_buffer.h"
#include "common/unicode.h"
#include "converter/game_directory.h"
#include "platform/platform.h"
#include "stf/program_profile.h"
#include "stf/rows.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"

LineReader::LineReader(FILE* stream)
    : stream(stream), block(static_cast<unsigned char*>(MemAlloc(kLineReaderBlockSize))) {}

LineReader::~LineReader() {
    MemFree(block);
    MemFree(text);
}

bool LineReader::Refill() {
    if (atEnd)
        return false;
    size_t n = stream && block ? fread(block, 1, kLineReaderBlockSize, stream) : 0;
    if (n == 0) {
        readError = !stream || !block || ferror(stream);
        atEnd = true;
        return false;
    }
    blockFill = static_cast<int>(n);
    blockPos = 0;
    nextCr = nextLf = -1;
    return true;
}

int LineReader::NextInBlock(unsigned char byte) const {
    const void* found = memchr(block + blockPos, byte, static_cast<size_t>(blockFill - blockPos));
    return found ? static_cast<int>(static_cast<const unsigned char*>(found) - block) : blockFill;
}

bool LineReader::Keep(const unsigned char* bytes, int n, int keepAtMost) {
    long long room = static_cast<long long>(keepAtMost) - textLength;
    if (n > room)
        n = room > 0 ? static_cast<int>(room) : 0;
    if (n <= 0)
        return true;
    if (textLength > INT_MAX - 1 - n)
        return false;
    int needed = textLength + n + 1;
    if (needed > textCapacity) {
        int capacity = textCapacity < 256 ? 256 : textCapacity;
        while (capacity < needed)
            capacity = capacity > INT_MAX / 2 ? INT_MAX : capacity * 2;
        char* grown = static_cast<char*>(MemRealloc(text, static_cast<size_t>(capacity)));
        if (!grown)
            return false;
        text = grown;
        textCapacity = capacity;
    }
    memcpy(text + textLength, bytes, static_cast<size_t>(n));
    textLength += n;
    return true;
}

LineReader::Result LineReader::ReadLine(int keepAtMost) {
    textLength = 0;
    if (text)
        text[0] = '\0';
    for (;;) {
        if (blockPos == blockFill && !Refill())
            break;
        // The next CR and the next LF are each looked for once per block, so
        // that a block that has only one kind costs no more.
        if (nextCr < blockPos)
            nextCr = NextInBlock('\r');
        if (nextLf < blockPos)
            nextLf = NextInBlock('\n');
        const unsigned char* start = block + blockPos;
        const unsigned char* end = block + blockFill;
        const unsigned char* p = block + (nextCr < nextLf ? nextCr : nextLf);
        if (!Keep(start, static_cast<int>(p - start), keepAtMost))
            return kNoMemory;
        blockPos = static_cast<int>(p - block);
        if (p == end)
            continue;
        ++blockPos;
        // After a CR only an LF belongs to the line end: a lone CR ends the
        // line by itself, and the byte after it starts the next one.
        if (*p == '\r' && (blockPos < blockFill || Refill()) && block[blockPos] == '\n')
            ++blockPos;
        break;
    }
    if (readError)
        return kReadError;
    if (text)
        text[textLength] = '\0';
    return kLine;
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

// Whether text begins with the keyword, ASCII letters compared without
// regard to case. Stops at the text's NUL, so a short line is never overrun.
bool StartsWithKeyword(const char* text, const char* keyword) {
    for (; *keyword; ++text, ++keyword) {
        char a = *text, b = *keyword;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// A message about a path, cut to fit and never inside a character.
void FormatPathMessage(const char* format, const char* path, char (&message)[kPathBufferSize]) {
    int length = snprintf(message, sizeof message, format, path ? path : "");
    if (length >= static_cast<int>(sizeof message)) {
        int end = 0;
        for (int i = 0; message[i];) {
            int n = IsSjisLeadByte(static_cast<unsigned char>(message[i])) ? 2 : 1;
            if (n == 2 && !message[i + 1])
                break;
            i += n;
            end = i;
        }
        message[end] = '\0';
    }
}

void ShowPathMessage(const char* format, const char* path) {
    char message[kPathBufferSize];
    FormatPathMessage(format, path, message);
    ShowError(message);
}

// A UTF-8 name of a row file as code page 932. False when it cannot be named
// exactly; shown then holds it with '?' for each character the code page
// lacks, never a best fit.
bool Utf8NameToAnsi(const char* name, TextBuffer& ansi, TextBuffer& shown) {
    int length = TextLength(name);
    ansi.Clear();
    shown.Clear();
    if (length == 0)
        return true;
    TextBuffer wide;
    if (length > 0x3FFFFFF0 || !wide.Resize(2 * length + 2, 0) || !ansi.Resize(2 * length + 1, 0) ||
        !shown.Resize(2 * length + 1, 0))
        return false;
    bool exact = true;
    uint16_t* units = reinterpret_cast<uint16_t*>(wide.data);
    int n = DecodeUtf8(name, length, units, &exact);
    int out = 0, outShown = 0;
    for (int i = 0; i < n;) {
        // A surrogate pair is one character.
        int take = i + 1 < n && units[i] >= 0xD800 && units[i] < 0xDC00 && units[i + 1] >= 0xDC00 &&
                           units[i + 1] < 0xE000
                       ? 2
                       : 1;
        bool one = false;
        int bytes = PlatformWideToAnsiChecked(units + i, take, ansi.data + out, 2 * length + 1 - out, &one);
        if (bytes <= 0)
            return false;
        if (one) {
            memcpy(shown.data + outShown, ansi.data + out, bytes);
            outShown += bytes;
        } else {
            shown.data[outShown++] = '?';
        }
        exact = exact && one;
        out += bytes;
        i += take;
    }
    ansi.data[out] = '\0';
    shown.data[outShown] = '\0';
    return exact;
}

// Who writes a section: its input file and its place there (1 for the first).
struct SectionOwner {
    const PlatformFileKey* input;  // null: not known
    int section;
    WrittenFiles* written;
};

// Writes the rows of a section as an STF file named after name, whose last
// three bytes become "stf" (names.txt gives names.stf). A name too short for
// that keeps all its bytes and gets "stf" appended, as the text export does
// with "txt". The entries lost are added to *entriesLost. A file that another
// section of the run wrote is refused, shown and logged, and stays.
int WriteSection(const RowList& rows, const char* name, TextEncoding encoding, int* entriesLost,
                 const SectionOwner& owner) {
    TextBuffer output;
    bool ok = output.SetString(name) == 1;
    if (ok && output.length >= 3)
        memcpy(output.data + output.length - 3, "stf", 3);
    else if (ok)
        ok = output.AppendString("stf") == 1;
    if (!ok) {
        ShowError(kMsgNoMemory);
        return -2;
    }
    // The file as the writer will resolve it (the converter's resolver,
    // without its log line); a name it refuses is left to it to report.
    TextBuffer target;
    int resolved = CurrentProgram().resolveOutputPath ? ResolveOutputPathSilently(output.Text(), target)
                                                      : target.SetString(output.Text());
    bool checked = resolved == 1;
    if (!checked && resolved != kResolveNotExact && resolved != kResolveNoDirectory) {
        ShowError(kMsgNoMemory);
        return -2;
    }
    if (checked && owner.written->WrittenByAnother(target.Text(), owner.input, owner.section)) {
        char message[kPathBufferSize];
        FormatPathMessage(kMsgOutputAlreadyWritten, target.Text(), message);
        AppendLogLine(message);
        ShowError(message);
        return -5;
    }
    int lost = 0;
    int result = WriteStfFile(rows, output.Text(), encoding, &lost);
    *entriesLost += lost;
    if (result == 0 && checked && !owner.written->Add(target.Text(), owner.input, owner.section)) {
        // Written, but a later section could no longer be told from it.
        ShowError(kMsgNoMemory);
        return -2;
    }
    return result;
}

// The rows of a section. Their bytes go one after another into large chunks,
// a few allocations for a table of a million rows instead of one each, in
// large pages where the system has them; the RowList the writer reads points
// into the chunks and owns none of them.
class SectionRows {
public:
    SectionRows() = default;
    ~SectionRows() { Clear(); }
    SectionRows(const SectionRows&) = delete;
    SectionRows& operator=(const SectionRows&) = delete;

    // Keeps a copy of a row, with a NUL after it; 0 when memory runs out.
    int Add(const char* row, int length) {
        if (static_cast<size_t>(length) + 1 > room) {
            // Chunks start small, so that a file of a few rows takes a few
            // kilobytes, and double up to the large size. Rows of a large
            // chunk start at a large-page boundary, so that large pages
            // cover all of them, not only the pages inside.
            size_t size = std::max(NextChunkSize(), static_cast<size_t>(length) + 1);
            size_t padding = size >= kRowChunkSize ? kLargePage : 0;
            char* chunk = static_cast<char*>(MemAlloc(size + padding));
            if (!chunk)
                return 0;
            if (!chunks.AddBlock(chunk, static_cast<int>(size + padding - 1))) {
                MemFree(chunk);
                return 0;
            }
            next = chunk;
            if (padding) {
                uintptr_t at = reinterpret_cast<uintptr_t>(chunk);
                next += (kLargePage - at % kLargePage) % kLargePage;
                PlatformPreferLargePages(next, size);
            }
            room = size;
        }
        if (!list.AddBlock(next, length))
            return 0;
        memcpy(next, row, static_cast<size_t>(length));
        next[length] = '\0';
        next += length + 1;
        room -= static_cast<size_t>(length) + 1;
        return 1;
    }
    // Drops every row.
    void Clear() {
        if (list.blocks)
            memset(list.blocks, 0, sizeof(char*) * static_cast<size_t>(list.count));
        list.Clear();
        chunks.Clear();
        next = nullptr;
        room = 0;
    }
    const RowList& Rows() const { return list; }

private:
    size_t NextChunkSize() const {
        size_t size = kFirstChunkSize;
        for (int i = 0; i < chunks.count && size < kRowChunkSize; ++i)
            size *= 2;
        return size;
    }

    static constexpr size_t kFirstChunkSize = 64 << 10;
    static constexpr size_t kRowChunkSize = 8 << 20;
    static constexpr size_t kLargePage = 2 << 20;
    RowList list;
    BlockList chunks;
    char* next = nullptr;
    size_t room = 0;
};

struct Section {
    SectionRows rows;
    TextBuffer name;
    TextEncoding encoding = kTextAnsi;
    // The name is UTF-8 that code page 932 cannot name exactly, and holds it
    // as shown: the section is refused rather than written under another name.
    bool nameInexact = false;
    int entriesLost = 0;
    // The section's place in its file: 0 for rows before any "file" line.
    int number = 0;
    SectionOwner Owner(const PlatformFileKey* input, WrittenFiles* written) const { return {input, number, written}; }
};

enum DirectiveResult { kDirectiveDone, kSectionFailed, kDirectiveNoMemory };

void HandleFormat(const char* p) {
    for (;;) {
        p = SkipBlanks(p);
        if (*p != '-')
            return;
        p = SkipBlanks(p + 1);
        if (StartsWithKeyword(p, "tsv")) {
            p += 3;
            g_fieldDelimiter = '\t';
        }
        if (StartsWithKeyword(p, "csv")) {
            p += 3;
            g_fieldDelimiter = ',';
        }
    }
}

// A "file" line ends the open section, writing it when it has a name of its
// own; rows that stand before the first "file" line are dropped unwritten.
DirectiveResult HandleFile(const char* name, Section& section, const PlatformFileKey* input, WrittenFiles* written) {
    DirectiveResult result = kDirectiveDone;
    if (section.nameInexact) {
        ShowPathNotShiftJis(section.name.Text());
        result = kSectionFailed;
    } else if (section.name.length > 0 && WriteSection(section.rows.Rows(), section.name.Text(), section.encoding,
                                                       &section.entriesLost, section.Owner(input, written)) != 0) {
        result = kSectionFailed;
    }
    ++section.number;
    section.rows.Clear();
    section.nameInexact = false;
    int length = TextLength(name);
    if (section.encoding == kTextUtf8) {
        TextBuffer shown;
        if (!Utf8NameToAnsi(name, section.name, shown)) {
            if (shown.length == 0)
                return kDirectiveNoMemory;
            section.nameInexact = true;
            section.name.Clear();
            int shownLength = shown.length;
            section.name.Attach(shown.Attach(nullptr, 0), shownLength);
        }
        return result;
    }
    if (!section.name.Set(name, length) && length > 0)
        return kDirectiveNoMemory;
    return result;
}

// A line that starts with '>'; unknown keywords are ignored.
DirectiveResult HandleDirective(const char* line, Section& section, const PlatformFileKey* input,
                                WrittenFiles* written) {
    const char* p = SkipBlanks(line + 1);
    if (StartsWithKeyword(p, "format")) {
        HandleFormat(p + 6);
        return kDirectiveDone;
    }
    if (StartsWithKeyword(p, "file"))
        return HandleFile(SkipBlanks(p + 4), section, input, written);
    return kDirectiveDone;
}

int ConvertStfFile(const char* path, bool utf8Rows, int* entriesLost) {
    RowFileOptions options;
    options.utf8 = utf8Rows;
    // Tables saved in ascending order, the usual case, go straight from the
    // file into the text file; any other is loaded and sorted first.
    int streamed = ExportStfFileAsText(path, &options);
    *entriesLost = options.entriesLost;
    if (streamed == 0)
        return 0;
    if (streamed != kExportNeedsLoad) {
        ShowError(kMsgConvertFailed);
        return -4;
    }
    // Loaded in the encoding the text file will most likely have, so that
    // the export seldom has to read the texts again.
    TextBuffer textPath;
    bool utf8Likely = utf8Rows || (MakeExportTextPath(path, textPath) && StartsWithUtf8Bom(textPath.Text()));
    if (LoadStfTable(path, utf8Likely ? kTextUtf8 : kTextAnsi) != 0) {
        ShowError(kMsgReadFailed);
        return -3;
    }
    if (ExportTableAsText(path, &options) != 0) {
        ShowError(kMsgConvertFailed);
        return -4;
    }
    *entriesLost = options.entriesLost;
    return 0;
}

}  // namespace

void ShowBadArgument(const char* path) {
    ShowPathMessage(kMsgBadCommandLine, path);
}

void ShowPathNotShiftJis(const char* path) {
    ShowPathMessage(kMsgPathNotShiftJis, path);
}

namespace {

bool SameKey(const PlatformFileKey& a, const PlatformFileKey& b) {
    return a.volume == b.volume && a.file == b.file;
}

}  // namespace

bool WrittenFiles::WrittenByAnother(const char* target, const PlatformFileKey* input, int section) const {
    // What does not exist was not written by this run.
    PlatformFileKey key;
    if (!PlatformFileIdentity(target, &key))
        return false;
    for (int i = 0; i < records.count; ++i) {
        // A record that memory ran out for is an empty entry.
        int length = 0;
        const char* block = records.GetAt(i, &length);
        if (!block || length != static_cast<int>(sizeof(Record)))
            continue;
        Record record;
        memcpy(&record, block, sizeof record);
        if (!SameKey(record.target, key))
            continue;
        bool sameInput = input && record.inputKnown && SameKey(record.input, *input);
        if (!sameInput || record.section != section)
            return true;
    }
    return false;
}

int WrittenFiles::Add(const char* target, const PlatformFileKey* input, int section) {
    Record record = {};
    // A file written but gone already cannot be named again by anyone.
    if (!PlatformFileIdentity(target, &record.target))
        return 1;
    record.inputKnown = input != nullptr;
    if (input)
        record.input = *input;
    record.section = section;
    return records.Add(&record, sizeof record) ? 1 : 0;
}

int ConvertFile(const char* path, bool utf8Rows, int* entriesLost, WrittenFiles* written) {
    WrittenFiles writtenHere;
    if (!written)
        written = &writtenHere;
    int lostHere = 0;
    if (!entriesLost)
        entriesLost = &lostHere;
    *entriesLost = 0;
    FileStream input;
    if (!path || !input.Open(path, "rb")) {
        ShowBadArgument(path);
        return -1;
    }
    LineReader reader(input.stream);
    if (!reader.Ready()) {
        ShowError(kMsgReadFailed);
        return -2;
    }
    // Only the first bytes of the header line matter: they tell an STF file
    // or a UTF-8 row file.
    switch (reader.ReadLine(kUtf8BomLength)) {
    case LineReader::kLine:
        break;
    case LineReader::kReadError:
        // What opens but cannot be read (a directory, where the system
        // lets one be opened) is refused as one that cannot be opened.
        ShowBadArgument(path);
        return -1;
    case LineReader::kNoMemory:
        ShowError(kMsgReadFailed);
        return -2;
    }
    const unsigned char* head = reinterpret_cast<const unsigned char*>(reader.line());
    if (reader.length() >= 2 && head[0] == kStfMagic0 && head[1] == kStfMagic1) {
        input.Close();
        return ConvertStfFile(path, utf8Rows, entriesLost);
    }

    // Every text input starts with TAB: a "format" line of one file never
    // reaches into the next, whatever order the files were dropped in.
    g_fieldDelimiter = '\t';
    Section section;
    if (reader.length() >= kUtf8BomLength && memcmp(head, kUtf8Bom, kUtf8BomLength) == 0)
        section.encoding = kTextUtf8;
    bool sectionFailed = false;
    // Which file this is, so that the same file given again may write its
    // own sections again.
    PlatformFileKey identity;
    const PlatformFileKey* inputKey = PlatformFileIdentity(path, &identity) ? &identity : nullptr;
    while (!reader.AtEnd()) {
        LineReader::Result read = reader.ReadLine();
        // A table cut short is never written over a whole one: a line that
        // cannot be read or kept ends the file as a failure.
        if (read == LineReader::kReadError) {
            ShowError(kMsgReadFailed);
            return -2;
        }
        if (read == LineReader::kNoMemory) {
            ShowError(kMsgNoMemory);
            return -3;
        }
        const char* line = reader.line();
        // A row keeps its bytes after a NUL, so that the writer sees it cut.
        int length = reader.length();
        if (length == 0)
            continue;
        if (line[0] == '>') {
            DirectiveResult result = HandleDirective(line, section, inputKey, written);
            if (result == kDirectiveNoMemory) {
                ShowError(kMsgNoMemory);
                return -3;
            }
            if (result == kSectionFailed)
                sectionFailed = true;
            continue;
        }
        if (!section.rows.Add(line, length)) {
            ShowError(kMsgNoMemory);
            return -3;
        }
    }
    input.Close();

    if (section.nameInexact) {
        ShowPathNotShiftJis(section.name.Text());
        *entriesLost = section.entriesLost;
        return -4;
    }
    const char* name = section.name.length > 0 ? section.name.Text() : path;
    int result = WriteSection(section.rows.Rows(), name, section.encoding, &section.entriesLost,
                              section.Owner(inputKey, written));
    *entriesLost = section.entriesLost;
    if (result != 0 || sectionFailed)
        return -4;
    return 0;
}
