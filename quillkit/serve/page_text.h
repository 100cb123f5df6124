// Texts between the table (UTF-16 code units, name bytes) and the page
// (JSON in UTF-8). Every UTF-16 text goes over exactly: a lone surrogate,
// which UTF-8 cannot hold, travels as a \u escape, which JSON can.
#pragma once

#include <string>
#include <string_view>

// Appends text as a JSON string literal (quotes included).
void AppendJsonString(std::string& out, std::u16string_view text);
// Appends UTF-8 text (already valid) as a JSON string literal.
void AppendJsonUtf8(std::string& out, const std::string& text);

