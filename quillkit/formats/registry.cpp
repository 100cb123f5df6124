/*
 * Looks up a unit format in one fixed list, by the name a user gives or by a path's extension, and
 * joins the table formats' names into one word list. The list order decides which format wins when
 * two share a name or extension. tableOnly skips any format whose table flag is false.
 */
#include "quillkit/formats/format.h"

namespace {

// In the order --help names them; a new format is one more line.
const UnitFormat* const kFormats[] = {&kTsvFormat, &kCsvFormat, &kJsonFormat, &kPoFormat};

std::string Lower(std::string_view word) {
    std::string out(word);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

}  // namespace

// The name must match exactly, case included; only extensions are lowercased.
const UnitFormat* FindFormat(std::string_view word, bool tableOnly) {
    for (const UnitFormat* format : kFormats)
        if (word == format->name && (format->table || !tableOnly)) return format;
    return nullptr;
}

const UnitFormat* FormatOfPath(std::string_view path, bool tableOnly) {
    // Only the text after the last dot counts, so "a.PO" finds po and a path with no dot finds
    // nothing.
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    std::string extension = Lower(path.substr(dot + 1));
    for (const UnitFormat* format : kFormats) {
        if (tableOnly && !format->table) continue;
        for (const char* known : format->extensions)
            if (known && extension == known) return format;
    }
    return nullptr;
}

std::string TableFormatWords() {
    std::string words;
    for (const UnitFormat* format : kFormats) {
        if (!format->table) continue;
        if (!words.empty()) words += '|';
        words += format->name;
    }
    return words;
}
