#include "quillkit/xml_reading.h"

#include <expat.h>

#include <cstring>
#include <new>

std::string_view XmlLocalName(const char* name) {
    const char* colon = strrchr(name, ':');
    return colon ? colon + 1 : name;
}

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

struct Context {
    XmlHandler* handler;
    XML_Parser parser;
    std::string message;  // a handler's or ours; empty for expat's own errors
};

void Stop(Context* context) { XML_StopParser(context->parser, XML_FALSE); }

}  // namespace

bool ParseXml(std::string_view xml, XmlHandler& handler, std::string& error) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) throw std::bad_alloc();
    Context context{&handler, parser, std::string()};
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(
        parser,
        [](void* data, const char* name, const char** attributes) {
            auto* c = static_cast<Context*>(data);
            size_t line = XML_GetCurrentLineNumber(c->parser);
            if (!c->handler->Start(XmlLocalName(name), attributes, line, c->message)) Stop(c);
        },
        [](void* data, const char* name) {
            auto* c = static_cast<Context*>(data);
            size_t line = XML_GetCurrentLineNumber(c->parser);
            if (!c->handler->End(XmlLocalName(name), line, c->message)) Stop(c);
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
        size_t n = std::min<size_t>(xml.size() - at, 1 << 24);
        bool last = at + n == xml.size();
        ok = XML_Parse(parser, xml.data() + at, static_cast<int>(n), last) == XML_STATUS_OK;
        at += n;
        if (last) break;
    }
    if (!ok && context.message.empty() && XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY) {
        // No fault of the document: reported as memory, as everywhere else.
        XML_ParserFree(parser);
        throw std::bad_alloc();
    }
    if (!ok)
        error = std::to_string(handler.errorLine ? handler.errorLine : XML_GetCurrentLineNumber(parser)) + ": " +
                (!context.message.empty() ? context.message
                                          : std::string("XML が正しくありません (") +
                                                XML_ErrorString(XML_GetErrorCode(parser)) + ")");
    XML_ParserFree(parser);
    return ok;
}

void AppendXmlEscaped(std::string_view utf8, bool inAttribute, std::string& out) {
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '"': out += inAttribute ? "&quot;" : "\""; break;
        case '\n': out += inAttribute ? "&#10;" : "\n"; break;
        case '\t': out += inAttribute ? "&#9;" : "\t"; break;
        default: out += c;
        }
    }
}

bool XmlCanCarry(char16_t unit) {
    return unit >= 0x20 ? unit != 0xFFFE && unit != 0xFFFF : unit == '\t' || unit == '\n' || unit == '\r';
}
