/*
 * Stores translation memory units by appending each unit's source and target to one UTF-16 buffer
 * and its name to one byte buffer, keeping only offsets and lengths per unit. At rebuilds a unit's
 * views from those offsets on each call. ReadTranslationMemory passes every unit the TMX reader
 * gives through a sink into Add, and turns a failed Add into an out-of-memory message that stops
 * the reading.
 */
#include "quillkit/translation_memory.h"

#include <new>

#include "quillkit/formats/format.h"

bool TranslationMemory::Add(const Unit& unit) {
    try {
        // Offsets are taken before the append, so the source starts at the old end of texts_ and
        // the name at the old end of names_; spans_ is pushed last, so a bad_alloc at any step
        // leaves the unit unrecorded.
        Span span{texts_.size(), unit.source.size(), unit.target.size(), names_.size(), unit.name.size()};
        texts_.append(unit.source).append(unit.target);
        names_.append(unit.name);
        spans_.push_back(span);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The target is stored right after the source: a span with source 10, sourceLength 3 and
// targetLength 2 gives source units 10 to 12 and target units 13 to 14.
MemoryUnit TranslationMemory::At(size_t i) const {
    const Span& span = spans_[i];
    std::u16string_view texts(texts_);
    return {texts.substr(span.source, span.sourceLength),
            texts.substr(span.source + span.sourceLength, span.targetLength),
            std::string_view(names_).substr(span.name, span.nameLength)};
}

bool ReadTranslationMemory(std::string_view data, std::string_view sourceLanguage, std::string_view targetLanguage,
                           TranslationMemory& memory, std::string& error) {
    UnitSink sink = [&](const Unit& unit, std::string& message) {
        if (memory.Add(unit)) return true;
        message = "メモリーが足りません";
        return false;
    };
    return ReadTmxUnits(data, sourceLanguage, targetLanguage, sink, error);
}
