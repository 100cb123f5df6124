// TMX 1.4b: a translation memory. One <tu> per translated unit (not one
// still to be reviewed), tuid the
// name (for a unit of a folder's table "TABLE:NAME", and "TABLE:NAME#INDEX"
// for a name already given in that table, so that a project's tuids are
// unique; the table as a property too), the index as a property, a <tuv> per language with the texts' codes
// as inline elements (xml_text.h). The reader gives (source, target) pairs
// for the languages asked: a unit's source is its <tuv> closest to the
// source language, its target the one closest to the target language (tags
// compared as BCP 47: in any case, a region standing for its language where
// nothing closer exists). Any language may be the source of a memory (its
// header's srclang "*all*"), so the header's is not needed. A <tu> without
// both is left out, as a memory has nothing to offer from it.
#include <unordered_set>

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
        if (unit.target.empty() || unit.state == ReviewState::Untranslated || unit.state == ReviewState::NeedsReview)
            return;
        out += "<tu tuid=\"";
        if (unit.table.empty()) {
            AppendXmlEscaped(NameToUtf8(unit.name), true, out);
            out += "\">";
        } else {
            if (unit.table != table_) {
                table_ = unit.table;
                names_.clear();
            }
            AppendXmlEscaped(unit.table, true, out);
            out += ':';
            AppendXmlEscaped(NameToUtf8(unit.name), true, out);
            if (!names_.insert(unit.name).second) out += "#" + std::to_string(unit.index);
            out += "\"><prop type=\"x-table\">";
            AppendXmlEscaped(unit.table, false, out);
            out += "</prop>";
        }
        out += "<prop type=\"x-index\">" + std::to_string(unit.index) + "</prop>\n";
        for (int side = 0; side < 2; ++side) {
            out += "<tuv xml:lang=\"" + (side == 0 ? source_ : target_) + "\"><seg>";
            AppendInlineText(side == 0 ? unit.source : unit.target, unit.source, XmlDialect::Tmx, out);
            out += "</seg></tuv>\n";
        }
        out += "</tu>\n";
    }
    void End(std::string& out) override { out += "</body>\n</tmx>\n"; }

private:
    std::string source_, target_;
    // The names given so far in the table of the units (a folder's), as
    // views into that table: the caller hands its units table by table.
    std::string_view table_;
    std::unordered_set<std::string_view> names_;
};

bool SameTag(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// Whether longer is shorter with more subtags ("en-US" of "en").
bool Narrows(std::string_view longer, std::string_view shorter) {
    return longer.size() > shorter.size() && longer[shorter.size()] == '-' &&
           SameTag(longer.substr(0, shorter.size()), shorter);
}

// How close a tag is to the one asked: 3 the same, 2 one a narrowing of the
// other ("en" and "en-US"), 1 the same language otherwise ("en-GB" for
// "en-US"), 0 another language.
int Closeness(std::string_view tag, std::string_view asked) {
    if (tag.empty() || asked.empty()) return 0;
    if (SameTag(tag, asked)) return 3;
    if (Narrows(tag, asked) || Narrows(asked, tag)) return 2;
    return SameTag(tag.substr(0, tag.find('-')), asked.substr(0, asked.find('-'))) ? 1 : 0;
}

class TmxReader : public XmlHandler {
public:
    TmxReader(std::string_view sourceLanguage, std::string_view targetLanguage, const UnitSink& sink)
        : asked_{sourceLanguage, targetLanguage}, sink_(sink) {}

    bool Start(std::string_view name, const char** attributes, size_t, std::string& message) override {
        ++depth_;
        if (depth_ == 1 && name != "tmx") {
            message = "TMX ではありません (最上位が <tmx> ではありません)";
            return false;
        }
        if (inSeg_) return inline_.Start(name, attributes, message);
        if (name == "tu") {
            const char* id = XmlAttribute(attributes, "tuid");
            tuid_ = id ? id : "";
            best_[0] = best_[1] = 0;
        } else if (name == "tuv") {
            const char* language = XmlAttributeNamed(attributes, "xml:lang");
            if (!language) language = XmlAttribute(attributes, "lang");
            std::string_view lang = language ? language : "";
            // The closest so far takes the side; the first of equals keeps it.
            closeness_[0] = Closeness(lang, asked_[0]);
            closeness_[1] = Closeness(lang, asked_[1]);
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
            // A tuv closer to the source than to the target is the source's
            // candidate, and the other way round.
            int side = closeness_[0] > closeness_[1] ? 0 : closeness_[1] > closeness_[0] ? 1 : -1;
            if (side >= 0 && closeness_[side] > best_[side]) {
                if (!DecodeText(inline_.Utf8(), side == 0 ? source_ : target_, message)) return false;
                best_[side] = closeness_[side];
            }
            closeness_[0] = closeness_[1] = 0;  // one <seg> to a <tuv>
            return true;
        }
        if (name == "tu" && best_[0] && best_[1]) {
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
    std::string_view asked_[2];
    const UnitSink& sink_;
    size_t depth_ = 0;
    int closeness_[2] = {0, 0};  // of the <tuv> read to the source and target languages
    int best_[2] = {0, 0};       // of the unit's source and target so far; 0 none yet
    bool inSeg_ = false;
    std::string tuid_, name_;
    std::u16string source_, target_;
    InlineTextReader inline_;
};

bool ReadTmx(std::string_view data, const UnitSink& sink, std::string& error) {
    return ReadTmxUnits(data, kDefaultSourceLanguage, kDefaultTargetLanguage, sink, error);
}

}  // namespace

bool ReadTmxUnits(std::string_view data, std::string_view sourceLanguage, std::string_view targetLanguage,
                  const UnitSink& sink, std::string& error) {
    TmxReader reader(sourceLanguage, targetLanguage, sink);
    return ParseXml(data, reader, error);
}

std::unique_ptr<UnitWriter> MakeTmxWriter(std::string sourceLanguage, std::string targetLanguage) {
    return std::unique_ptr<UnitWriter>(new TmxWriter(std::move(sourceLanguage), std::move(targetLanguage)));
}

const UnitFormat kTmxFormat = {
    "tmx", {"tmx", nullptr, nullptr}, false, "TMX", nullptr, [] { return MakeTmxWriter(kDefaultSourceLanguage, kDefaultTargetLanguage); }, ReadTmx};
