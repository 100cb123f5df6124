// The units of translation memory files (TMX, as `quillkit tmx` or a CAT
// tool writes them) that suggestions come from besides a table's own
// translations. Each unit's texts are copied out of the reader's scratch
// space into storage the memory owns: the views that At gives (and the
// suggestion index keeps) stay valid while the memory lives and takes no
// more units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/unit.h"

struct MemoryUnit {
    std::u16string_view source, target;
    std::string_view name;  // the unit's tuid as a name (text_forms.h); empty where it has none
};

class TranslationMemory {
public:
    // file: how the memory is named to the user (the path as given).
    explicit TranslationMemory(std::string file) : file_(std::move(file)) {}

    // Copies a unit (the reader gives only units with a source and a
    // target; the suggestions leave out those whose target is empty, and
    // take one equal to its source as any other). False when memory runs out.
    bool Add(const Unit& unit);

    size_t Count() const { return spans_.size(); }
    MemoryUnit At(size_t i) const;
    const std::string& File() const { return file_; }

private:
    struct Span {
        size_t source, sourceLength, targetLength;  // the target follows the source in texts_
        size_t name, nameLength;
    };
    std::string file_;
    std::u16string texts_;
    std::string names_;
    std::vector<Span> spans_;
};

// Reads a TMX file's units from one language to another (BCP 47 tags, as
// tmx.cpp compares them) into memory; false with "LINE: message" in error
// (the caller puts the file's name before it).
bool ReadTranslationMemory(std::string_view data, std::string_view sourceLanguage, std::string_view targetLanguage,
                           TranslationMemory& memory, std::string& error);
