// The texts of the XML formats (XLIFF, TMX): a text as character data with
// its codes as inline elements that translation tools protect, and back.
//
//   line break (CR LF, CR, LF)     <ph id="N" ctype="lb" ts="crlf">&#13;
//                                  </ph>    (the break itself inside; ts
//                                  "crlf", "cr" or "lf" names it again)
//   printf placeholder (%s, %1$d)  <ph id="N" ctype="x-printf">%s</ph>
//   brace placeholder ({0}, {a})   <ph id="N" ctype="x-brace">{0}</ph>
//   a unit XML cannot carry        <x id="N" ctype="x-char-001B"/>
//   (U+0000 to U+001F but TAB, U+FFFE, U+FFFF, a lone surrogate)
//   markup tags that pair          <bpt id="N" rid="N" ctype="bold">&lt;b&gt;</bpt>
//   (<b>...</b>, [color=red]...    ... <ept id="N" rid="N">&lt;/b&gt;</ept>
//   [/color], as the markup check  (one id for the pair: tools pair them by
//   finds them; "[Enter]" alone    id or by rid)
//   is prose)
//   a tag without its pair, <br>   <ph id="N" ctype="x-tag">&lt;br&gt;</ph>
//
// TMX has no ctype: there the same elements carry type= instead (TMX's <ph>
// and its own attribute name), <x> is written as an empty <ph>, and a pair
// is <bpt i="N" x="N"> ... <ept i="N">.
//
// N is per code, the same in a source and its target: the source's codes
// are numbered in order from 1, and a code of another text takes the number
// of the same code in the source (the first "%s" the first's, the second
// the second's), or one of its own after the source's where the source has
// no such code. A tool that pairs codes by number thus pairs them right
// wherever a translation moved them.
#pragma once

#include <string>
#include <string_view>

#include "quillkit/xml_reading.h"

enum class XmlDialect { Xliff, Tmx };

// Appends text with its codes as above, numbered against source (the text
// itself where text is a source).
void AppendInlineText(std::u16string_view text, std::u16string_view source, XmlDialect dialect, std::string& out);

// Collects the text of an element written by AppendInlineText (or by a tool
// that kept its inline elements): character data as it is, the content of
// <ph>, <bpt>, <ept> and <it> as the code it stands for, <g> and <mrk> as
// their content, an <x> or empty <ph> of ctype/type "x-char-HHHH" as that
// unit. Another placeholder without content cannot be restored: an error.
class InlineTextReader {
public:
    void Begin();
    // Within the element: false with a message for what cannot be restored.
    bool Start(std::string_view name, const char** attributes, std::string& message);
    void End(std::string_view name);
    void Text(std::string_view utf8);
    // The text collected, UTF-8 with lone surrogates in their three-byte form.
    const std::string& Utf8() const { return text_; }

private:
    std::string text_;
    bool skipping_ = false;
};
