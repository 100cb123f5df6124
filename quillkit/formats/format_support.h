// The pieces the format files share: escapes, line numbers, and the index
// and name fields that every format spells alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/unicode.h"  // kUtf8Bom

bool IsLoneSurrogate(std::u16string_view text, size_t i);
void AppendHex4(char16_t unit, std::string& out);
int HexValue(char c);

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
