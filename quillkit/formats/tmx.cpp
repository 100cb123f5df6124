// TMX 1.4b: a translation memory. One <tu> per translated unit, tuid the
// name, the index as a property, a <tuv> per language with the texts' codes
// as inline elements (xml_text.h). The reader gives (source, target) pairs:
// a unit's source is the <tuv> of the header's srclang, its target the first
// other one; a <tu> without both is left out, as a memory has nothing to
// offer from it.
#include "quillkit/formats/format.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/formats/xml_text.h"
#include "quillkit/text_forms.h"

namespace {

class TmxWriter : public UnitWriter {
public:
    TmxWriter(std::string sourceLanguage, std::string targetLanguage)
        : source_(std::move(sourceLanguage)), target_(std::move(targetLanguage)) {}
    void Begin(std::string_view, std::string& out) override {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tmx version=\"1.4\">\n"
               "<header creationtool=\"quillkit\" creationtoolversion=\"1.0\" segtype=\"block\" "
               "o-tmf=\"quillkit\" adminlang=\"en\" srclang=\"" + source_ + "\" datatype=\"plaintext\"/>\n<body>\n";
    }
    void Append(const Unit& unit, std::string& out) override {
        if (unit.target.empty() || unit.state == ReviewState::Untranslated) return;
        out += "<tu tuid=\"";
        AppendXmlEscaped(NameToUtf8(unit.name), true, out);
        out += "\"><prop type=\"x-index\">" + std::to_string(unit.index) + "</prop>\n";
        for (int side = 0; side < 2; ++side) {
            out += "<tuv xml:lang=\"" + (side == 0 ? source_ : target_) + "\"><seg>";
            AppendInlineText(side == 0 ? unit.source : unit.target, XmlDialect::Tmx, out);
            out += "</seg></tuv>\n";
        }
        out += "</tu>\n";
    }
    void End(std::string& out) override { out += "</body>\n</tmx>\n"; }

private:
    std::string source_, target_;
};

bool SameLanguage(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

class TmxReader : public XmlHandler {
public:
    explicit TmxReader(const UnitSink& sink) : sink_(sink) {}

    bool Start(std::string_view name, const char** attributes, size_t, std::string& message) override {
        ++depth_;
        if (depth_ == 1 && name != "tmx") {
            message = "TMX ではありません (最上位が <tmx> ではありません)";
            return false;
        }
        if (inSeg_) return inline_.Start(name, attributes, message);
        if (name == "header") {
            const char* language = XmlAttribute(attributes, "srclang");
            sourceLanguage_ = language ? language : "";
        } else if (name == "tu") {
            const char* id = XmlAttribute(attributes, "tuid");
            tuid_ = id ? id : "";
            haveSource_ = haveTarget_ = false;
        } else if (name == "tuv") {
            const char* language = XmlAttributeNamed(attributes, "xml:lang");
            if (!language) language = XmlAttribute(attributes, "lang");
            std::string_view lang = language ? language : "";
            side_ = SameLanguage(lang, sourceLanguage_) ? 1 : haveTarget_ ? 0 : 2;
        } else if (name == "seg") {
            inSeg_ = true;
            inline_.Begin();
        }
        return true;
    }

    bool End(std::string_view name, size_t, std::string& message) override {
        --depth_;
        if (inSeg_ && name != "seg") {
            inline_.End(name);
            return true;
        }
        if (name == "seg") {
            inSeg_ = false;
            if (side_ == 1 && !haveSource_) haveSource_ = DecodeText(inline_.Utf8(), source_, message);
            if (side_ == 2 && !haveTarget_) haveTarget_ = DecodeText(inline_.Utf8(), target_, message);
            return message.empty();
        }
        if (name == "tu" && haveSource_ && haveTarget_) {
            Unit unit;
            if (!NameFromUtf8(tuid_, name_)) name_.clear();
            unit.name = name_;
            unit.source = source_;
            unit.target = target_;
            return sink_(unit, message);
        }
        return true;
    }

    void Text(std::string_view text) override {
        if (inSeg_) inline_.Text(text);
    }

private:
    const UnitSink& sink_;
    size_t depth_ = 0;
    int side_ = 0;  // 1 the source's <tuv>, 2 the target's, 0 another
    bool inSeg_ = false, haveSource_ = false, haveTarget_ = false;
    std::string sourceLanguage_, tuid_, name_;
    std::u16string source_, target_;
    InlineTextReader inline_;
};

bool ReadTmx(std::string_view data, const UnitSink& sink, std::string& error) {
    TmxReader reader(sink);
    return ParseXml(data, reader, error);
}

}  // namespace

std::unique_ptr<UnitWriter> MakeTmxWriter(std::string sourceLanguage, std::string targetLanguage) {
    return std::unique_ptr<UnitWriter>(new TmxWriter(std::move(sourceLanguage), std::move(targetLanguage)));
}

const UnitFormat kTmxFormat = {
    "tmx", {"tmx", nullptr, nullptr}, false, "TMX", nullptr, [] { return MakeTmxWriter("en", "ja"); }, ReadTmx};
