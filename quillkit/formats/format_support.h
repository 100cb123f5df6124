// The pieces the format files share: escapes, line numbers, and the index
// and name fields that every format spells alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/unicode.h"  // kUtf8Bom
#include "quillkit/unit.h"

bool IsLoneSurrogate(std::u16string_view text, size_t i);
void AppendHex4(char16_t unit, std::string& out);
int HexValue(char c);

// The line that starts at pos, without its LF or CR LF; pos moves past it.
std::string_view TakeLine(std::string_view data, size_t& pos);

// 1-based line of a byte offset, for messages.
size_t LineAt(std::string_view data, size_t offset);
// error = "LINE: message"; false.
bool Fail(std::string& error, size_t line, const std::string& message);

// A decimal index of 0 to 4294967295.
bool ParseIndex(std::string_view field, uint32_t* index);

// The index and name of a unit from their fields, into index and name (the
// name's bytes); false with a message.
bool ParseIndexAndName(std::string_view indexField, std::string_view nameField, uint32_t* index, std::string& name,
                       std::string& message);

// Text in UTF-8 into units; false with a message.
bool DecodeText(std::string_view bytes, std::u16string& text, std::string& message);

// What a reader's unit written to be looked at (one with unit.written: to be
// reviewed, or untranslated with a text filled in) comes back as, from its
// state as the file says: a target the translator changed from what was
// written, or whose state they set to translated, is reviewed; one left as
// it was keeps its state. A unit without the mark keeps its state.
void SettleReturnedState(Unit& unit);
// The mark of a target as written for review: "#" and 16 hexadecimal digits
// of the hash of its UTF-8 (common/fingerprint.h).
std::string WrittenTargetMark(std::u16string_view target);
