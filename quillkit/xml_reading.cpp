/*
 * Runs expat over a document for an XmlHandler and keeps a stack of namespace bindings by element
 * depth, so that each Start and End call sees its element's namespace URI. A DOCTYPE with
 * declarations of its own, or a skipped entity, becomes an error that stops the parse. ParseXml
 * feeds the input in pieces and reports failure as "LINE: message", preferring the handler's
 * errorLine. AppendXmlEscaped writes text as XML: well-formed UTF-8 passes through, and what XML
 * cannot carry becomes a visible escape.
 */
#include "quillkit/xml_reading.h"

#include <expat.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

std::string_view XmlLocalName(const char* name) {
    // The last colon counts, so "a:b:c" gives "c"; a name without a colon is returned whole.
    const char* colon = strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Any prefix matches, and the first attribute with that local name wins.
const char* XmlAttribute(const char** attributes, std::string_view localName) {
    for (size_t i = 0; attributes[i]; i += 2)
        if (XmlLocalName(attributes[i]) == localName) return attributes[i + 1];
    return nullptr;
}

const char* XmlAttributeNamed(const char** attributes, const char* name) {
    for (size_t i = 0; attributes[i]; i += 2)
        if (strcmp(attributes[i], name) == 0) return attributes[i + 1];
    return nullptr;
}

namespace {

// A prefix ("" the default) bound by an element at depth.
struct Binding {
    // The depth of the element whose attributes declared it; the binding is dropped when that
    // element ends.
    size_t depth;
    std::string prefix, uri;
};

struct Context {
    XmlHandler* handler;
    XML_Parser parser;
    std::string message;  // a handler's or ours; empty for expat's own errors
    size_t depth = 0;
    std::vector<Binding> bindings;  // innermost last
};

void Stop(Context* context) { XML_StopParser(context->parser, XML_FALSE); }

// The parser reads names as they are written; the namespaces are followed
// here, so that a handler can tell its own elements from another vocabulary's.
std::string_view NamespaceOf(const Context& c, const char* name) {
    const char* colon = strrchr(name, ':');
    std::string_view prefix(name, colon ? static_cast<size_t>(colon - name) : 0);
    // Searching from the innermost binding lets a nearer redeclaration shadow outer ones; an
    // unbound prefix other than "xml" gives an empty namespace.
    for (size_t i = c.bindings.size(); i-- > 0;)
        if (c.bindings[i].prefix == prefix) return c.bindings[i].uri;
    return prefix == "xml" ? "http://www.w3.org/XML/1998/namespace" : "";
}

void Bind(Context& c, const char** attributes) {
    for (size_t i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        // Only "xmlns" itself (the default, bound to prefix "") or "xmlns:p" declares; a name such
        // as "xmlnsx" is skipped.
        if (strncmp(name, "xmlns", 5) != 0 || (name[5] != '\0' && name[5] != ':')) continue;
        c.bindings.push_back({c.depth, name[5] ? name + 6 : "", attributes[i + 1]});
    }
}

}  // namespace

bool ParseXml(std::string_view xml, XmlHandler& handler, std::string& error) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) throw std::bad_alloc();
    // The context lives on this stack frame for the whole parse; the callbacks reach it through
    // the parser's user data.
    Context context{&handler, parser, std::string(), 0, {}};
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(
        parser,
        [](void* data, const char* name, const char** attributes) {
            auto* c = static_cast<Context*>(data);
            size_t line = XML_GetCurrentLineNumber(c->parser);
            // Depth rises before Bind, so declarations on this element take its depth and already
            // apply to its own name.
            ++c->depth;
            Bind(*c, attributes);
            c->handler->elementNamespace = NamespaceOf(*c, name);
            if (!c->handler->Start(XmlLocalName(name), attributes, line, c->message)) Stop(c);
        },
        [](void* data, const char* name) {
            auto* c = static_cast<Context*>(data);
            size_t line = XML_GetCurrentLineNumber(c->parser);
            c->handler->elementNamespace = NamespaceOf(*c, name);
            if (!c->handler->End(XmlLocalName(name), line, c->message)) Stop(c);
            while (!c->bindings.empty() && c->bindings.back().depth == c->depth) c->bindings.pop_back();
            --c->depth;
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const char* text, int length) {
        static_cast<Context*>(data)->handler->Text(std::string_view(text, static_cast<size_t>(length)));
    });
    // A declaration that only names its DTD (a CAT tool's <!DOCTYPE tmx
    // SYSTEM "tmx14.dtd">) brings nothing in, as the DTD is never read; one
    // with declarations of its own could bring entities.
    XML_SetStartDoctypeDeclHandler(parser, [](void* data, const char*, const char*, const char*, int declarations) {
        if (!declarations) return;
        auto* c = static_cast<Context*>(data);
        c->message = "文書型宣言 (DOCTYPE) の中の宣言は受け付けません";
        Stop(c);
    });
    // An entity that the unread DTD might declare: its text is unknown.
    XML_SetSkippedEntityHandler(parser, [](void* data, const char* name, int) {
        auto* c = static_cast<Context*>(data);
        c->message = std::string("実体 &") + name + "; は分かりません";
        Stop(c);
    });
    bool ok = true;
    for (size_t at = 0; ok;) {
        // XML_Parse takes an int length, so the input goes in pieces of at most 1 << 24 bytes; an
        // empty document still makes one call, with n = 0 and last true.
        size_t n = std::min<size_t>(xml.size() - at, 1 << 24);
        bool last = at + n == xml.size();
        ok = XML_Parse(parser, xml.data() + at, static_cast<int>(n), last) == XML_STATUS_OK;
        at += n;
        if (last) break;
    }
    // Expat's own out-of-memory error is thrown rather than reported, and the parser is freed
    // first because nothing frees it after the throw.
    if (!ok && context.message.empty() && XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY) {
        // No fault of the document: reported as memory, as everywhere else.
        XML_ParserFree(parser);
        throw std::bad_alloc();
    }
    // A nonzero errorLine from the handler is reported in place of the line where the parse
    // stopped.
    if (!ok)
        error = std::to_string(handler.errorLine ? handler.errorLine : XML_GetCurrentLineNumber(parser)) + ": " +
                (!context.message.empty() ? context.message
                                          : std::string("XML が正しくありません (") +
                                                XML_ErrorString(XML_GetErrorCode(parser)) + ")");
    XML_ParserFree(parser);
    return ok;
}

namespace {

// The length of the well-formed UTF-8 sequence at i with its code point (a
// surrogate's three-byte form counts, for the caller to refuse), or 0.
size_t Utf8Sequence(std::string_view utf8, size_t i, uint32_t& point) {
    auto byte = [&](size_t k) { return k < utf8.size() ? static_cast<unsigned char>(utf8[k]) : 0u; };
    unsigned lead = byte(i);
    // Leads 0x80 to 0xC1 give 0, as continuation bytes or leads of overlong two-byte forms; 0xF5
    // and up would lead past U+10FFFF.
    size_t length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0) return 0;
    // The mask keeps the lead's payload bits: for a three-byte lead, 0x7F >> 3 = 0x0F.
    point = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        point = point << 6 | (byte(i + k) & 0x3F);
    }
    // A two-byte form is always shortest because its lead is at least 0xC2; E0 80 80 decodes to 0,
    // below 0x800, so it is refused as overlong.
    bool shortest = length == 2 || (length == 3 && point >= 0x800) || (length == 4 && point >= 0x10000);
    return shortest && point <= 0x10FFFF ? length : 0;
}

void AppendVisibleEscape(const char* prefix, uint32_t value, int digits, std::string& out) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += prefix;
    // Hex digits from the most significant: value 0xFF with two digits appends "FF".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

void AppendXmlEscaped(std::string_view utf8, bool inAttribute, std::string& out) {
    for (size_t i = 0; i < utf8.size();) {
        char c = utf8[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            uint32_t point = 0;
            size_t length = Utf8Sequence(utf8, i, point);
            // A bad byte is escaped on its own, and scanning resumes at the next byte.
            if (length == 0) {
                AppendVisibleEscape("\\x", static_cast<unsigned char>(c), 2, out);
                ++i;
            } else if ((point >= 0xD800 && point <= 0xDFFF) || point == 0xFFFE || point == 0xFFFF) {
                AppendVisibleEscape("\\u", point, 4, out);
                i += length;
            } else {
                out.append(utf8.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // CR is a reference even outside attributes, since a parser would turn a plain CR into LF.
        case '\r': out += "&#13;"; break;
        case '"': out += inAttribute ? "&quot;" : "\""; break;
        case '\n': out += inAttribute ? "&#10;" : "\n"; break;
        case '\t': out += inAttribute ? "&#9;" : "\t"; break;
        default:
            // The control characters left here (NUL included) get a visible four-digit escape.
            if (static_cast<unsigned char>(c) < 0x20)
                AppendVisibleEscape("\\u", static_cast<unsigned char>(c), 4, out);
            else
                out += c;
        }
        ++i;
    }
}

bool XmlCanCarry(char16_t unit) {
    // Surrogate units 0xD800 to 0xDFFF return true; whether they form a pair is left to the
    // caller.
    return unit >= 0x20 ? unit != 0xFFFE && unit != 0xFFFF : unit == '\t' || unit == '\n' || unit == '\r';
}
