// Reading XML with expat, for the formats that are XML (XLIFF, TMX, the parts
// of a workbook): one pass over a document with a handler's Start, End and
// Text, element and attribute names without their prefixes (the element's
// namespace beside them). A document type
// declaration may name a DTD (CAT tools write one), which is never read; one
// with declarations of its own is refused, as is an entity reference the
// unread DTD would have to declare: they would only bring entities in.
#pragma once

#include <string>
#include <string_view>

struct XmlHandler {
    virtual ~XmlHandler() = default;
    // line: where the element starts. False with a message stops the parse.
    virtual bool Start(std::string_view name, const char** attributes, size_t line, std::string& message) = 0;
    virtual bool End(std::string_view name, size_t line, std::string& message) = 0;
    virtual void Text(std::string_view text) = 0;
    // Set by a handler whose error belongs to an earlier line (the start of
    // the element at fault); else the error is reported where the parse stopped.
    size_t errorLine = 0;
    // The namespace of the element whose Start or End is called: the URI its
    // prefix (or the default xmlns) is bound to, empty for none; valid during
    // the call.
    std::string_view elementNamespace;
};

// The name after its prefix ("x:sheet" -> "sheet").
std::string_view XmlLocalName(const char* name);
// An attribute's value by its local name; null when absent.
const char* XmlAttribute(const char** attributes, std::string_view localName);
// An attribute's value by its full name ("xml:lang"); null when absent.
const char* XmlAttributeNamed(const char** attributes, const char* name);

// Parses xml; false with "LINE: message" in error. The parser out of memory
// throws std::bad_alloc, as an allocation would.
bool ParseXml(std::string_view xml, XmlHandler& handler, std::string& error);

// Appends text as XML character data: & < > escaped, and with inAttribute
// the quote, TAB, CR and LF as character references; CR always (a parser
// would turn a plain CR into LF). What XML cannot carry at all is written as
// a visible escape, so that the document stays well-formed whatever the
// text: "\u0002" for a control character (U+0000 too), U+FFFE, U+FFFF or a
// surrogate's three-byte form, "\xFF" for a byte that is no UTF-8. The
// writers' texts never get there (xml_text.h gives them codes); a note or a
// file name may.
void AppendXmlEscaped(std::string_view utf8, bool inAttribute, std::string& out);
// Whether XML 1.0 can carry the unit (TAB, LF, CR and U+0020 up, less U+FFFE,
// U+FFFF and lone surrogates, which the caller checks).
bool XmlCanCarry(char16_t unit);
