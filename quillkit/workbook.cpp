/*
 * Writes rows of UTF-8 text as a one-sheet xlsx through libxlsxwriter, and reads the first sheet
 * of an xlsx back into rows of cells. Texts pass through the spreadsheet's _xHHHH_ escape both
 * ways: characters XML cannot carry, and literal text that looks like an escape, are escaped on
 * writing and decoded on reading. Reading keeps the ZIP in memory behind minizip callbacks and
 * checks its entry names. It then follows relationships from _rels/.rels to the workbook part, its
 * first sheet and the shared strings, and parses each with an XmlHandler. Limits on inflated
 * bytes, cell count and total cell text bound what one file can cost.
 */
#include "quillkit/workbook.h"

#include <unzip.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <set>

#include "common/file_stream.h"
#include "quillkit/text_forms.h"
#include "quillkit/xml_reading.h"

namespace {

// What a cell holds at most, in UTF-16 units, in every spreadsheet program.
const size_t kMostCellUnits = 32767;
// The cells' texts together may be this many times the parts read (a shared
// string is copied into every cell that names it), and this much more.
const uint64_t kTextPerPartByte = 4;
// Example: parts inflated to 2 MiB allow 4 × 2 MiB + 1 MiB = 9 MiB of cell text; ReadFirstSheet
// sets this cap after the sheet is inflated.
const uint64_t kTextSlackBytes = 1 << 20;

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether text at i starts "_xHHHH_".
bool StartsEscape(std::u16string_view text, size_t i) {
    // Seven units: underscore, x, four hex digits, underscore; the size test comes first so every
    // index stays in range. "_x000A_" at i = 0 passes.
    if (i + 7 > text.size() || text[i] != u'_' || text[i + 1] != u'x' || text[i + 6] != u'_') return false;
    for (size_t k = i + 2; k < i + 6; ++k)
        if (text[k] > 0x7F || !IsHex(static_cast<char>(text[k]))) return false;
    return true;
}

bool XmlCannotCarry(char16_t c) {
    // Control units other than tab and newline, and U+FFFE and U+FFFF, cannot stand in XML 1.0
    // text; a carriage return is escaped as well.
    return (c < 0x20 && c != u'\t' && c != u'\n') || c == 0xFFFE || c == 0xFFFF;
}

void AppendEscape(char16_t unit, std::u16string& out) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += u"_x";
    // Four uppercase hex digits, highest nibble first: unit 0x1B gives _x001B_.
    for (int shift = 12; shift >= 0; shift -= 4) out += static_cast<char16_t>(kDigits[(unit >> shift) & 0xF]);
    out += u'_';
}

}  // namespace

// A text that already reads as an escape has its leading underscore escaped: "_x0041_" becomes
// "_x005F_x0041_", which UnescapeCellText turns back into the literal "_x0041_".
std::string EscapeCellText(std::string_view text) {
    std::u16string units, out;
    FromUtf8(text, units);
    for (size_t i = 0; i < units.size(); ++i) {
        if (XmlCannotCarry(units[i]) || StartsEscape(units, i))
            AppendEscape(units[i], out);
        else
            out += units[i];
    }
    return ToUtf8(out);
}

std::string UnescapeCellText(std::string_view text) {
    // Without "_x" there can be no escape, so the bytes come back as they are, without decoding.
    if (text.find("_x") == std::string_view::npos) return std::string(text);
    std::u16string units, out;
    FromUtf8(text, units);
    for (size_t i = 0; i < units.size(); ++i) {
        if (StartsEscape(units, i)) {
            std::string hex(units.begin() + i + 2, units.begin() + i + 6);
            // StartsEscape checked all four digits, so stoul gets valid hex, and four digits
            // always fit one UTF-16 unit; an escape such as _xD800_ yields that lone unit, which
            // ToUtf8 writes in its three-byte form.
            out += static_cast<char16_t>(std::stoul(hex, nullptr, 16));
            // Together with the loop's ++i this skips all seven units, so the closing underscore
            // of one escape never starts another: "_x005F_x0041_" gives "_x0041_".
            i += 6;
        } else {
            out += units[i];
        }
    }
    return ToUtf8(out);
}

// --- writing ---

bool WriteTextWorkbook(const std::string& path, const std::vector<std::vector<std::string>>& rows,
                       std::string& error, size_t visibleColumns) {
    // Every cell checked before anything is created.
    std::vector<std::vector<std::string>> cells(rows.size());
    // The message names the cell 1-based: row index 0, column index 2 reports 1 行 3 列.
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            std::u16string units;
            const std::string where = std::to_string(r + 1) + " 行 " + std::to_string(c + 1) + " 列";
            // A lone surrogate would leave ToUtf8's three-byte form in the XML, which no strict
            // UTF-8 file can carry, so such a cell stops the write.
            if (!FromUtf8(rows[r][c], units) || HasLoneSurrogate(units)) {
                error = where + ": ワークブックに書けない文字 (対のないサロゲート) があります";
                return false;
            }
            // The limit is counted in UTF-16 units before escaping; escaping turns one unit into
            // seven, and the library's check at write time reports a text that grows past it.
            if (units.size() > kMostCellUnits) {
                error = where + ": セルに入る 32767 文字を超えるテキストです";
                return false;
            }
            cells[r].push_back(EscapeCellText(rows[r][c]));
        }
    }

    ReplacingFile file;
    // Open must return 1 before the workbook is written to the path RuntimePath gives; Commit must
    // then also return 1 for the write to count.
    const char* temporary = file.Open(path.c_str()) == 1 ? file.RuntimePath() : nullptr;
    if (!temporary) {
        error = "ファイルを作成できません";
        return false;
    }
    // The library's own scratch files go beside the new file, where writing is
    // allowed, not into a system folder.
    std::string scratch(temporary);
    // The folder of the temporary path, with either slash counting as a separator; "." when there
    // is none.
    size_t slash = scratch.find_last_of("/\\");
    scratch = slash == std::string::npos ? std::string(".") : scratch.substr(0, slash);
    lxw_workbook_options options = {};
    // tmpdir takes a non-const pointer, hence &scratch[0]; scratch lives until the function
    // returns, past workbook_close.
    options.tmpdir = &scratch[0];
    lxw_workbook* workbook = workbook_new_opt(temporary, &options);
    lxw_worksheet* sheet = workbook ? workbook_add_worksheet(workbook, nullptr) : nullptr;
    lxw_format* text = workbook ? workbook_add_format(workbook) : nullptr;
    lxw_format* header = workbook ? workbook_add_format(workbook) : nullptr;
    // A failed creation step clears ok, and every later step tests it, so the code still reaches
    // workbook_close below.
    bool ok = sheet && text && header;
    // The creation time is the one thing that differs between two runs on
    // the same table; SOURCE_DATE_EPOCH (the reproducible-builds variable)
    // fixes it, so that two builds can be compared byte for byte.
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    // Only a non-empty value of digits alone is used; any other value keeps the library's own
    // creation time.
    if (ok && epoch && *epoch && strspn(epoch, "0123456789") == strlen(epoch)) {
        lxw_doc_properties properties = {};
        // A value of 0 is raised to 1, so the time set here is never zero.
        properties.created = static_cast<time_t>(std::max<unsigned long long>(strtoull(epoch, nullptr, 10), 1));
        ok = workbook_set_properties(workbook, &properties) == LXW_NO_ERROR;
    }
    if (ok) {
        // Number format "@" marks the cells as text, so a spreadsheet program keeps entries such
        // as 001 or 1/2 as typed instead of turning them into numbers or dates.
        format_set_num_format(text, "@");
        format_set_text_wrap(text);
        format_set_align(text, LXW_ALIGN_VERTICAL_TOP);
        format_set_num_format(header, "@");
        format_set_bold(header);
        // Freezing one row keeps the header, row 0 in bold, in view while the rows below scroll.
        worksheet_freeze_panes(sheet, 1, 0);
    }
    size_t columns = 0;
    // The longest row decides how many columns get the text format and width 30.
    for (const auto& row : cells) columns = std::max(columns, row.size());
    lxw_row_col_options hidden = {};
    hidden.hidden = 1;
    // Columns from visibleColumns on are hidden: with visibleColumns 3, column D onward is hidden
    // and A to C get no options.
    for (size_t c = 0; ok && c < columns; ++c)
        ok = worksheet_set_column_opt(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), 30, text,
                                      c < visibleColumns ? nullptr : &hidden) == LXW_NO_ERROR;
    for (size_t r = 0; ok && r < cells.size(); ++r) {
        lxw_format* format = r == 0 ? header : text;
        for (size_t c = 0; ok && c < cells[r].size(); ++c) {
            auto row = static_cast<lxw_row_t>(r);
            auto column = static_cast<lxw_col_t>(c);
            // An empty cell is still written, as a blank carrying the format, so it keeps the text
            // format and wrapping.
            lxw_error result = cells[r][c].empty() ? worksheet_write_blank(sheet, row, column, format)
                                                   : worksheet_write_string(sheet, row, column, cells[r][c].c_str(), format);
            // Escaping can push a text that passed the unit check over the library's limit; the
            // cell's place is reported, and the workbook is closed without Commit.
            if (result == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
                error = std::to_string(r + 1) + " 行 " + std::to_string(c + 1) + " 列: セルに入る 32767 文字を超えるテキストです";
                workbook_close(workbook);
                return false;
            }
            ok = result == LXW_NO_ERROR;
        }
    }
    // workbook_close is the step that writes the file; a null workbook counts as a failed close,
    // and Commit runs only after every earlier step succeeded.
    bool closed = workbook && workbook_close(workbook) == LXW_NO_ERROR;
    if (!ok || !closed || file.Commit() != 1) {
        error = "書き込みに失敗しました。ファイルは元のままです";
        return false;
    }
    return true;
}

// --- reading ---

namespace {

// minizip reads the workbook from memory through these.
struct MemoryZip {
    // position goes no further than data.size(): ZipSeek refuses anything beyond, and ZipRead
    // stops there.
    std::string_view data;
    uint64_t position = 0;
};

// The opaque pointer from Package's function table is the MemoryZip itself, so it becomes the
// stream every other callback gets; the file name is ignored.
voidpf ZCALLBACK ZipOpen(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK ZipRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* zip = static_cast<MemoryZip*>(stream);
    // The bytes left after position, 0 at the end, so a read there copies nothing and returns 0.
    uint64_t left = zip->position < zip->data.size() ? zip->data.size() - zip->position : 0;
    uLong n = static_cast<uLong>(std::min<uint64_t>(size, left));
    memcpy(buffer, zip->data.data() + zip->position, n);
    zip->position += n;
    return n;
}
// Reading never writes, and this reports 0 bytes written.
uLong ZCALLBACK ZipWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK ZipTell(voidpf, voidpf stream) { return static_cast<MemoryZip*>(stream)->position; }
long ZCALLBACK ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* zip = static_cast<MemoryZip*>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                    : origin == ZLIB_FILEFUNC_SEEK_CUR ? zip->position
                                                       : zip->data.size();
    // offset > size - base is base + offset > size without overflow: with 100 bytes at position
    // 40, SEEK_CUR 70 is refused with -1, while 60 lands exactly at the end.
    if (base > zip->data.size() || offset > zip->data.size() - base) return -1;
    zip->position = base + offset;
    return 0;
}
int ZCALLBACK ZipClose(voidpf, voidpf) { return 0; }
// No error state is kept, so none is reported.
int ZCALLBACK ZipError(voidpf, voidpf) { return 0; }

// Wraps one in-memory ZIP for minizip and counts the bytes inflated from the parts read, refusing
// any read that would pass mostExpanded.
class Package {
public:
    Package(std::string_view data, uint64_t mostExpanded) : memory_{data}, mostExpanded_(mostExpanded) {
        zlib_filefunc64_def functions = {ZipOpen, ZipRead, ZipWrite, ZipTell, ZipSeek, ZipClose, ZipError, &memory_};
        // minizip keeps the opaque pointer to memory_, so memory_ must stay where it is for as
        // long as zip_ is open; the empty name only reaches ZipOpen, which ignores it.
        zip_ = unzOpen2_64("", &functions);
    }
    ~Package() {
        if (zip_) unzClose(zip_);
    }
    bool IsOpen() const { return zip_ != nullptr; }
    // Two entries of one name are read as the first by some readers and as
    // the last by others: such a file is no one workbook. Names are compared
    // without regard to ASCII case, as part names are.
    bool CheckNames(std::string& error) {
        std::set<std::string> seen;
        int status = unzGoToFirstFile(zip_);
        // Walks the central directory in order; the loop ends on the first status other than
        // UNZ_OK, and only the end-of-list status means the whole directory was read.
        for (; status == UNZ_OK; status = unzGoToNextFile(zip_)) {
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
            // The first call gives the name's length, and the second fills a string of exactly
            // that length.
            std::string name(info.size_filename, '\0');
            if (unzGetCurrentFileInfo64(zip_, nullptr, &name[0], static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                        0) != UNZ_OK)
                break;
            std::string folded = name;
            for (char& c : folded)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (!seen.insert(folded).second) {
                error = "ZIP に同じ名前の項目が 2 つあります: " + name;
                return false;
            }
        }
        if (status != UNZ_END_OF_LIST_OF_FILE) {
            error = "ZIP の目次が壊れています";
            return false;
        }
        return true;
    }
    // The part's bytes; false when it is missing, cannot be inflated, or
    // would take the parts read together over the limit.
    bool Read(const std::string& name, std::string& out, std::string& error) {
        out.clear();
        unz_file_info64 info;
        // Case argument 2 asks minizip to match without regard to case; CheckNames has already
        // ruled out two names that differ only in ASCII case, so the match is unambiguous.
        if (unzLocateFile(zip_, name.c_str(), 2) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            error = name + " がありません";
            return false;
        }
        // expanded_ only grows by what fitted in room, so this never wraps; the declared size is a
        // first, quick refusal.
        const uint64_t room = mostExpanded_ - expanded_;
        if (info.uncompressed_size > room) {
            error = TooLarge(name);
            return false;
        }
        if (unzOpenCurrentFile(zip_) != UNZ_OK) {
            error = name + " を展開できません";
            return false;
        }
        // The size the entry claims is not trusted: what is inflated counts.
        // It is only where the bytes go, so that they are not copied as the
        // part grows.
        out.reserve(static_cast<size_t>(info.uncompressed_size));
        char buffer[1 << 16];
        int got;
        // The limit is tested after each chunk: with 100 KiB of room and 64 KiB chunks, the second
        // chunk would make 128 KiB, so the loop stops with got > 0 and the part is refused.
        while ((got = unzReadCurrentFile(zip_, buffer, sizeof buffer)) > 0 && out.size() + got <= room)
            out.append(buffer, static_cast<size_t>(got));
        // got > 0 means the limit stopped the loop; got < 0 is an inflate error, reported below
        // after the close is skipped.
        if (got > 0) {
            unzCloseCurrentFile(zip_);
            error = TooLarge(name);
            return false;
        }
        // Counted before the close, so a part that then fails its checksum still counts toward the
        // total.
        expanded_ += out.size();
        // A bad checksum shows at the close.
        bool ok = got == 0 && unzCloseCurrentFile(zip_) == UNZ_OK;
        if (!ok) error = name + " を展開できません (壊れています)";
        return ok;
    }
    // The bytes of the parts read so far, inflated.
    uint64_t Expanded() const { return expanded_; }

private:
    std::string TooLarge(const std::string& name) const {
        return name + " を展開するとワークブックの読む部分が合わせて " + std::to_string(mostExpanded_) +
               " バイトを超えます (大きすぎます)";
    }

    MemoryZip memory_;
    unzFile zip_ = nullptr;
    uint64_t mostExpanded_;
    uint64_t expanded_ = 0;
};

// A whole number written in decimal digits alone, at most most; false for
// anything else (a sign, a space, a point, nothing, too large).
bool ParseWholeNumber(std::string_view text, size_t most, size_t& number) {
    if (text.empty()) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        size_t digit = static_cast<size_t>(c - '0');
        // number × 10 + digit ≤ most without overflow: with most 41, "42" fails at the 2 because 4
        // > (41 − 2) / 10 = 3, while "41" passes because 4 ≤ (41 − 1) / 10 = 4.
        if (digit > most || number > (most - digit) / 10) return false;
        number = number * 10 + digit;
    }
    return true;
}

// A text of the file in a message, cut short.
std::string Quoted(std::string_view text) {
    const size_t kMostShown = 24;
    // Texts of up to 24 bytes are shown whole; longer ones are cut at 24 bytes, and if byte 24 is
    // the second byte of a three-byte character, the cut moves to 23, before that character.
    if (text.size() <= kMostShown) return "\"" + std::string(text) + "\"";
    size_t end = kMostShown;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // not inside a character
    return "\"" + std::string(text.substr(0, end)) + "...\"";
}

// Parses a part; its name goes before the line of an error.
bool ParsePart(const std::string& part, std::string_view xml, XmlHandler& handler, std::string& error) {
    if (ParseXml(xml, handler, error)) return true;
    error = part + ":" + error;
    return false;
}

// The targets of a part's relationships, by id and by type's last word.
struct Relationships : XmlHandler {
    std::string base;  // folder of the part they belong to, with its "/"
    std::map<std::string, std::string> byId, byType;
    // A relationship without Target is skipped; a target starting with "/" is absolute within the
    // package, and any other is resolved against base.
    bool Start(std::string_view name, const char** attributes, size_t, std::string&) override {
        if (name != "Relationship") return true;
        const char* id = XmlAttribute(attributes, "Id");
        const char* type = XmlAttribute(attributes, "Type");
        const char* target = XmlAttribute(attributes, "Target");
        if (!target) return true;
        std::string resolved = target[0] == '/' ? std::string(target + 1) : Resolve(target);
        // A later duplicate Id replaces the earlier one, while emplace keeps the first
        // relationship of each type.
        if (id) byId[id] = resolved;
        if (type) {
            std::string_view kind(type);
            // For a type without "/", find_last_of gives npos and npos + 1 wraps to 0, keeping the
            // whole string; ".../relationships/officeDocument" gives "officeDocument".
            kind = kind.substr(kind.find_last_of('/') + 1);
            byType.emplace(std::string(kind), resolved);
        }
        return true;
    }
    bool End(std::string_view, size_t, std::string&) override { return true; }
    void Text(std::string_view) override {}
    std::string Resolve(std::string_view target) const {
        std::string path = base;
        // Each "../" drops the last folder of path: base "xl/worksheets/" with
        // "../sharedStrings.xml" gives "xl/sharedStrings.xml", and base "xl/" with
        // "../media/a.png" gives "media/a.png"; at the root, path stays empty.
        while (target.substr(0, 3) == "../") {
            target.remove_prefix(3);
            size_t slash = path.size() > 1 ? path.find_last_of('/', path.size() - 2) : std::string::npos;
            path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        }
        return path + std::string(target);
    }
};

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a part at the root, "a.xml", gives
// "_rels/a.xml.rels".
std::string RelationshipsPart(const std::string& part) {
    size_t slash = part.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

// The part's folder with its trailing "/", or empty at the package root; it becomes the base its
// relationships resolve against.
std::string FolderOf(const std::string& part) {
    size_t slash = part.find_last_of('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

struct WorkbookPart : XmlHandler {
    std::string firstSheetId;
    bool Start(std::string_view name, const char** attributes, size_t, std::string&) override {
        const char* id = XmlAttribute(attributes, "id");
        // Only the first sheet element that carries an id counts, as the sheets stand in the
        // workbook's order.
        if (name == "sheet" && firstSheetId.empty() && id) firstSheetId = id;
        return true;
    }
    bool End(std::string_view, size_t, std::string&) override { return true; }
    void Text(std::string_view) override {}
};

// The texts of <si> (or <is>): every <t> outside a phonetic run.
struct StringCollector {
    // phonetic counts the open <rPh> elements; a <t> inside one holds a reading, not the cell's
    // text, and is left out.
    int phonetic = 0;
    bool inText = false;
    std::string text;
    void Start(std::string_view name) {
        if (name == "rPh") ++phonetic;
        // Text is taken only between <t> and </t>; the <t> of each rich-text run is appended in
        // order, so formatted text comes back as plain text.
        if (name == "t" && phonetic == 0) inText = true;
    }
    void End(std::string_view name) {
        if (name == "rPh") --phonetic;
        if (name == "t") inText = false;
    }
    void Text(std::string_view data) {
        if (inText) text.append(data);
    }
};

struct SharedStrings : XmlHandler {
    std::vector<std::string> strings;
    StringCollector current;
    bool inItem = false;
    // Each <si> starts a fresh collector and its text is unescaped and pushed once at </si>, so
    // strings[i] is the i-th item, the index that a cell of type s names.
    bool Start(std::string_view name, const char**, size_t, std::string&) override {
        if (name == "si") {
            inItem = true;
            current = StringCollector();
        } else if (inItem) {
            current.Start(name);
        }
        return true;
    }
    bool End(std::string_view name, size_t, std::string&) override {
        if (name == "si") {
            strings.push_back(UnescapeCellText(current.text));
            inItem = false;
        } else if (inItem) {
            current.End(name);
        }
        return true;
    }
    void Text(std::string_view data) override {
        if (inItem) current.Text(data);
    }
};

// "BC12" -> column 54 (0-based), row 12; false when it is not a reference.
bool ParseReference(const char* reference, size_t& column, size_t& row) {
    size_t c = 0, r = 0, i = 0;
    // Up to three capital letters, base 26 with A as 1: "XFD" is 24 × 676 + 6 × 26 + 4 = 16384,
    // stored as 16383; then up to seven digits.
    for (; reference[i] >= 'A' && reference[i] <= 'Z' && i < 3; ++i) c = c * 26 + static_cast<size_t>(reference[i] - 'A' + 1);
    size_t digits = 0;
    for (; reference[i] >= '0' && reference[i] <= '9' && digits < 7; ++i, ++digits) r = r * 10 + static_cast<size_t>(reference[i] - '0');
    // Anything left over, such as a fourth letter, an eighth digit or a "$" as in "$A$1", makes it
    // no reference.
    if (reference[i] != '\0') return false;
    // Only the parts present are written back: a reference of digits alone leaves column as it
    // was; the empty string is no reference.
    if (c > 0) column = c - 1;
    if (digits > 0) row = r;
    return c > 0 || digits > 0;
}

// The rows as the file holds them: a row is kept only once it has a cell that
// holds something, and only such cells are kept.
struct Worksheet : XmlHandler {
    const std::vector<std::string>* shared = nullptr;
    std::vector<SheetRow>* rows = nullptr;
    // mostCells caps every <c> inside a row, empty ones included; mostTextBytes caps the text of
    // the cells kept, totalled in textBytes.
    size_t mostCells = 0;
    uint64_t mostTextBytes = 0;
    size_t cellCount = 0;
    uint64_t textBytes = 0;
    // rowNumber is 1-based as the file writes it; column is the 0-based column that the next cell
    // without r takes.
    size_t rowNumber = 0, column = 0;
    bool inRow = false, rowKept = false;
    std::string type;
    bool inValue = false, inInline = false, hasFormula = false, inCell = false;
    std::string value;
    StringCollector inlineText;

    bool Start(std::string_view name, const char** attributes, size_t, std::string& error) override {
        if (name == "row") {
            // A <row> that opens while the previous one is still open ends that row first.
            FinishRow();
            const char* r = XmlAttribute(attributes, "r");
            // r must be plain digits from 1 to SIZE_MAX − 1; "0", a sign or a space is an error. A
            // row without r follows the previous one: r="5" and then a row with none gives 6.
            if (r && (!ParseWholeNumber(r, SIZE_MAX - 1, rowNumber) || rowNumber == 0)) {
                error = "行の番号 " + Quoted(r) + " が正しくありません";
                return false;
            }
            if (!r) ++rowNumber;
            column = 0;
            inRow = true;
        } else if (name == "c" && inRow) {
            if (++cellCount > mostCells) {
                error = std::to_string(rowNumber) + " 行目: シートのセルが " + std::to_string(mostCells) +
                        " 個を超えます (大きすぎます)";
                return false;
            }
            const char* r = XmlAttribute(attributes, "r");
            size_t ignoredRow = 0;
            // Only the column is taken from a reference; the row part is ignored in favour of the
            // row's own number.
            if (r && !ParseReference(r, column, ignoredRow)) {
                error = std::string("セルの位置が正しくありません: ") + r;
                return false;
            }
            const char* t = XmlAttribute(attributes, "t");
            // A cell without t is a number, the default cell type.
            type = t ? t : "n";
            value.clear();
            inlineText = StringCollector();
            hasFormula = false;
            inCell = true;
        } else if (inCell && name == "v") {
            inValue = true;
        } else if (inCell && name == "f") {
            hasFormula = true;
        } else if (inCell && name == "is") {
            inInline = true;
        } else if (inInline) {
            inlineText.Start(name);
        }
        return true;
    }
    bool End(std::string_view name, size_t, std::string& error) override {
        // </v> and </is> are handled before the inline collector, so the collector only sees the
        // ends of its inner elements.
        if (name == "v") {
            inValue = false;
        } else if (name == "is") {
            inInline = false;
        } else if (inInline) {
            inlineText.End(name);
        } else if (name == "row") {
            FinishRow();
        } else if (name == "c" && inCell) {
            inCell = false;
            SheetCell cell;
            // The column is used and then moved one on, so a following cell without r sits just
            // after it.
            cell.column = column++;
            if (type == "s") {
                size_t index = 0;
                // The index must be plain decimal from 0 to size − 1: with 3 shared strings, "3",
                // "-1" and " 2" fail, and without a shared strings part every s cell fails.
                if (shared->empty() || !ParseWholeNumber(value, shared->size() - 1, index)) {
                    error = std::to_string(rowNumber) + " 行目: 共有文字列の番号 " + Quoted(value) +
                            (shared->empty() ? std::string(" を引く共有文字列がありません (範囲外です)")
                                             : " が 0 から " + std::to_string(shared->size() - 1) +
                                                   " までの整数ではありません (範囲外か整数でない番号です)");
                    return false;
                }
                cell.text = (*shared)[index];
            } else if (type == "inlineStr") {
                cell.text = UnescapeCellText(inlineText.text);
            } else {
                cell.text = UnescapeCellText(value);
                cell.notText = !value.empty();
            }
            // A formula cell counts as not text even when its cached value is empty.
            if (hasFormula) cell.notText = true;
            // A formula cell with no cached value is still kept, because notText is set.
            if (cell.text.empty() && !cell.notText) return true;  // an empty cell is no cell
            // Only kept cells add to textBytes; ReadFirstSheet sets the cap from the bytes
            // inflated.
            textBytes += cell.text.size();
            if (textBytes > mostTextBytes) {
                error = std::to_string(rowNumber) + " 行目: セルのテキストが合わせて " + std::to_string(mostTextBytes) +
                        " バイトを超えます (大きすぎます)";
                return false;
            }
            // A row is created at its first kept cell, so a row of empty cells never appears in
            // rows.
            if (!rowKept) {
                rows->push_back(SheetRow());
                rows->back().number = rowNumber;
                rowKept = true;
            }
            rows->back().cells.push_back(std::move(cell));
        }
        return true;
    }
    void Text(std::string_view data) override {
        if (inValue) value.append(data);
        if (inInline) inlineText.Text(data);
    }

    // Cells by column, the last of two in one column kept (as a cell written
    // twice); a row whose cells hold no text is dropped.
    void FinishRow() {
        if (rowKept) {
            auto& cells = rows->back().cells;
            auto before = [](const SheetCell& a, const SheetCell& b) { return a.column < b.column; };
            bool ordered = true;
            // Cells usually arrive in column order, and then the sort is skipped; the strict <
            // also catches a repeated column.
            for (size_t i = 1; ordered && i < cells.size(); ++i) ordered = cells[i - 1].column < cells[i].column;
            if (!ordered) {
                // stable_sort keeps the cells of one column in file order, so the loop keeps the
                // last written: cells at columns 2, 0, 2 become column 0 and the second 2.
                std::stable_sort(cells.begin(), cells.end(), before);
                std::vector<SheetCell> kept;
                for (auto& cell : cells) {
                    if (!kept.empty() && kept.back().column == cell.column)
                        kept.back() = std::move(cell);
                    else
                        kept.push_back(std::move(cell));
                }
                cells.swap(kept);
            }
            bool empty = true;
            // A row whose cells all have empty text, such as formulas with no cached value, is
            // dropped; a number keeps its raw text and keeps the row.
            for (const auto& cell : cells) empty = empty && cell.text.empty();
            if (empty) rows->pop_back();
        }
        // Called at both a row's start and its end; the second call finds rowKept false and only
        // clears the flags.
        inRow = rowKept = false;
    }
};

}  // namespace

// Binary search over the cells, which FinishRow leaves sorted by column without repeats; null for
// a column with no kept cell.
const SheetCell* SheetRow::Cell(size_t column) const {
    auto found = std::lower_bound(cells.begin(), cells.end(), column,
                                  [](const SheetCell& cell, size_t c) { return cell.column < c; });
    return found != cells.end() && found->column == column ? &*found : nullptr;
}

// A missing cell reads as the empty string, returned by reference to a static, so no copy is made.
const std::string& SheetRow::Text(size_t column) const {
    static const std::string kEmpty;
    const SheetCell* cell = Cell(column);
    return cell ? cell->text : kEmpty;
}

bool ReadFirstSheet(std::string_view data, std::vector<SheetRow>& rows, std::string& error,
                    const WorkbookLimits& limits) {
    // rows is emptied first, so a failure never leaves rows from an earlier call; a failure while
    // parsing the sheet empties the rows read so far as well.
    rows.clear();
    Package package(data, limits.expandedBytes);
    if (!package.IsOpen()) {
        error = "xlsx ワークブック (ZIP) ではありません";
        return false;
    }
    if (!package.CheckNames(error)) return false;
    std::string xml;
    Relationships root;
    // _rels/.rels names the main part by relationship type, officeDocument; its target is the
    // workbook part's path.
    if (!package.Read("_rels/.rels", xml, error) || !ParsePart("_rels/.rels", xml, root, error)) return false;
    auto main = root.byType.find("officeDocument");
    if (main == root.byType.end()) {
        error = "ワークブックの本体がありません";
        return false;
    }
    const std::string workbookName = main->second;
    WorkbookPart workbook;
    Relationships links;
    // The workbook's relationships resolve against its own folder: target worksheets/sheet1.xml
    // from xl/workbook.xml gives xl/worksheets/sheet1.xml.
    links.base = FolderOf(workbookName);
    const std::string linksName = RelationshipsPart(workbookName);
    if (!package.Read(workbookName, xml, error) || !ParsePart(workbookName, xml, workbook, error) ||
        !package.Read(linksName, xml, error) || !ParsePart(linksName, xml, links, error))
        return false;
    // Either the first sheet's id or its relationship being missing leaves no sheet to read.
    auto sheetName = links.byId.find(workbook.firstSheetId);
    if (workbook.firstSheetId.empty() || sheetName == links.byId.end()) {
        error = "ワークブックにシートがありません";
        return false;
    }
    SharedStrings shared;
    auto sharedName = links.byType.find("sharedStrings");
    // The shared strings part is optional: without it, shared stays empty and any s cell is an
    // error.
    if (sharedName != links.byType.end() &&
        (!package.Read(sharedName->second, xml, error) || !ParsePart(sharedName->second, xml, shared, error)))
        return false;
    Worksheet sheet;
    sheet.shared = &shared.strings;
    sheet.rows = &rows;
    // limits.cells caps the <c> elements of the sheet, and limits.expandedBytes caps the inflated
    // bytes of all the parts together.
    sheet.mostCells = limits.cells;
    if (!package.Read(sheetName->second, xml, error)) return false;
    // The cap is set after the sheet is inflated, so it counts every part read: 5 MB of parts
    // allow 4 × 5 MB + 1 MiB of cell text.
    sheet.mostTextBytes = kTextPerPartByte * package.Expanded() + kTextSlackBytes;
    if (!ParsePart(sheetName->second, xml, sheet, error)) {
        rows.clear();
        return false;
    }
    return true;
}
