// XLIFF 1.2: what CAT tools read. One <trans-unit> per unit: id the index
// (with "-2", "-3" ... where an index repeats), resname the name, the texts
// with their codes as inline elements (xml_text.h), the target pre-filled
// with the source where there is no translation yet (some tools count no
// segment without one), its state, the notes, and for a translation made
// for an older source that source with the translation as an <alt-trans>
// (which the reader leaves alone: only the unit's own <target> is read).
// A unit to be reviewed or not translated yet carries the mark of its target
// as written (WrittenTargetMark) in an attribute of our own namespace,
// qk:written, so that a target a tool changed without touching its state
// (as some leave needs-review-translation on an edited target) comes back
// reviewed. The checks' findings are a <note from="quillkit">, a comment
// that came with the entry <note from="developer">, the translator's note a
// <note from="translator">; the reader takes every other note as the
// translator's, so that none they typed is lost.
#include <set>

#include "quillkit/formats/format.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/formats/xml_text.h"
#include "quillkit/text_forms.h"

namespace {

const char kQuillkitNamespace[] = "urn:x-quillkit:review";

const char* StateAttribute(ReviewState state) {
    switch (state) {
    case ReviewState::Untranslated: return "new";
    case ReviewState::NeedsReview: return "needs-review-translation";
    case ReviewState::Reviewed: return "signed-off";
    default: return "translated";
    }
}

class XliffWriter : public UnitWriter {
public:
    XliffWriter(std::string sourceLanguage, std::string targetLanguage)
        : source_(std::move(sourceLanguage)), target_(std::move(targetLanguage)) {}
    void Begin(std::string_view title, std::string& out) override {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" xmlns:qk=\"" +
               std::string(kQuillkitNamespace) + "\">\n"
               "<file original=\"";
        AppendXmlEscaped(title, true, out);
        out += "\" source-language=\"" + source_ + "\" target-language=\"" + target_ +
               "\" datatype=\"plaintext\">\n<body>\n";
    }
    void Append(const Unit& unit, std::string& out) override {
        std::string id = std::to_string(unit.index);
        for (int n = 2; !ids_.insert(id).second; ++n) id = std::to_string(unit.index) + "-" + std::to_string(n);
        // approved as translate-toolkit and Poedit read it: yes for a
        // translation to ship, no for one to review.
        const char* approved = unit.state == ReviewState::Translated || unit.state == ReviewState::Reviewed ? " approved=\"yes\""
                               : unit.state == ReviewState::NeedsReview                                     ? " approved=\"no\""
                                                                                                           : "";
        out += "<trans-unit id=\"" + id + "\"" + approved;
        // What the target holds: for a unit with no translation yet, the text
        // it was filled with, or its source.
        const std::u16string_view written =
            unit.state == ReviewState::Untranslated && unit.target.empty() ? unit.source : unit.target;
        if (unit.state == ReviewState::NeedsReview || unit.state == ReviewState::Untranslated)
            out += " qk:written=\"" + WrittenTargetMark(written) + "\"";
        out += " resname=\"";
        AppendXmlEscaped(NameToUtf8(unit.name), true, out);
        out += "\" xml:space=\"preserve\">\n<source xml:lang=\"" + source_ + "\">";
        AppendInlineText(unit.source, unit.source, XmlDialect::Xliff, out);
        out += "</source>\n<target xml:lang=\"" + target_ + "\" state=\"" + StateAttribute(unit.state) + "\">";
        AppendInlineText(written, unit.source, XmlDialect::Xliff, out);
        out += "</target>\n";
        // A translation made for an older source: what it translated, so the
        // translator sees what changed. The reader never takes it.
        if (unit.state == ReviewState::NeedsReview && !unit.previousSource.empty()) {
            out += "<alt-trans>\n<source xml:lang=\"" + source_ + "\">";
            AppendInlineText(unit.previousSource, unit.previousSource, XmlDialect::Xliff, out);
            out += "</source>\n<target xml:lang=\"" + target_ + "\">";
            AppendInlineText(unit.target, unit.previousSource, XmlDialect::Xliff, out);
            out += "</target>\n</alt-trans>\n";
        }
        if (!unit.notes.empty()) {
            out += "<note from=\"quillkit\">";
            AppendXmlEscaped(unit.notes, false, out);
            out += "</note>\n";
        }
        if (!unit.extracted.empty()) {
            out += "<note from=\"developer\">";
            AppendXmlEscaped(unit.extracted, false, out);
            out += "</note>\n";
        }
        if (!unit.comment.empty()) {
            out += "<note from=\"translator\">";
            AppendXmlEscaped(unit.comment, false, out);
            out += "</note>\n";
        }
        out += "</trans-unit>\n";
    }
    void End(std::string& out) override { out += "</body>\n</file>\n</xliff>\n"; }

private:
    std::string source_, target_;
    std::set<std::string> ids_;
};

// What a target is. Where approved is given it decides, as translate-toolkit
// reads it (and as the writer above means it): "yes" a translation to ship
// (Reviewed where the state says signed-off or final), "no" one to review,
// unless the state says there is no translation yet. Without it the state
// decides, a target without one being a translation. A tool that translates
// without touching state leaves "new" on a target that is no longer the
// source we pre-filled it with: a translation.
ReviewState StateOf(std::string_view state, std::string_view approved, bool prefilled) {
    ReviewState byState = state.empty() || state == "translated"   ? ReviewState::Translated
                          : state == "signed-off" || state == "final" ? ReviewState::Reviewed
                          : state.substr(0, 13) == "needs-review-"     ? ReviewState::NeedsReview
                          : state == "new" && !prefilled              ? ReviewState::Translated
                                                                      : ReviewState::Untranslated;
    if (approved == "yes") return byState == ReviewState::Reviewed ? ReviewState::Reviewed : ReviewState::Translated;
    if (approved == "no" && byState != ReviewState::Untranslated) return ReviewState::NeedsReview;
    return byState;  // new, needs-translation, needs-l10n, needs-adaptation and others: untranslated
}

// The trans-units of a file, strictly: each needs an id of its own, a source
// and a resname that spells a name.
class XliffReader : public XmlHandler {
public:
    XliffReader(const UnitSink& sink) : sink_(sink) {}

    bool Start(std::string_view name, const char** attributes, size_t line, std::string& message) override {
        ++depth_;
        if (depth_ == 1 && name != "xliff") return Refuse(message, "XLIFF ではありません (最上位が <xliff> ではありません)");
        if (depth_ == 1) space_ = elementNamespace;
        if (inText_) return inline_.Start(name, attributes, message);
        // Another vocabulary's elements (a tool's own <foo:target>) are not ours.
        if (elementNamespace != space_) return true;
        if (name == "trans-unit") {
            if (unitDepth_) return Refuse(message, "<trans-unit> の中に <trans-unit> があります");
            unitDepth_ = depth_;
            unitLine_ = line;
            hasSource_ = hasTarget_ = false;
            notes_.clear();
            extracted_.clear();
            const char* approved = XmlAttribute(attributes, "approved");
            approved_ = approved ? approved : "";
            const char* written = XmlAttribute(attributes, "written");
            written_ = written ? written : "";
            const char* id = XmlAttribute(attributes, "id");
            const char* resname = XmlAttribute(attributes, "resname");
            if (!id || !*id) return Refuse(message, "<trans-unit> に id がありません");
            if (!ids_.insert(id).second) return Refuse(message, std::string("id \"") + id + "\" が重なっています");
            std::string_view idView(id);
            if (!ParseIndexAndName(idView.substr(0, idView.find('-')), resname ? resname : "", &unit_.index, name_,
                                   message))
                return false;
            if (!resname) return Refuse(message, "<trans-unit> に resname (名前) がありません");
            return true;
        }
        if (unitDepth_ && depth_ == unitDepth_ + 1 && name == "note") {
            const std::string_view from = XmlAttribute(attributes, "from") ? XmlAttribute(attributes, "from") : "";
            if (from == "quillkit") return true;
            note_ = from == "developer" ? &extracted_ : &notes_;
            if (!note_->empty()) *note_ += '\n';
            return true;
        }
        if (unitDepth_ && depth_ == unitDepth_ + 1 && (name == "source" || name == "target")) {
            if (name == "source" ? hasSource_ : hasTarget_)
                return Refuse(message, "<trans-unit> に <" + std::string(name) + "> が二つあります");
            inText_ = name == "source" ? 1 : 2;
            inline_.Begin();
            if (inText_ == 2) {
                const char* state = XmlAttribute(attributes, "state");
                state_ = state ? state : "";
            }
        }
        return true;
    }

    bool End(std::string_view name, size_t, std::string& message) override {
        if (note_ && depth_ == unitDepth_ + 1) {
            note_ = nullptr;
        } else if (inText_ && depth_ == unitDepth_ + 1) {
            (inText_ == 1 ? source_ : target_) = inline_.Utf8();
            (inText_ == 1 ? hasSource_ : hasTarget_) = true;
            inText_ = 0;
        } else if (inText_) {
            inline_.End(name);
        } else if (unitDepth_ && depth_ == unitDepth_) {
            unitDepth_ = 0;
            if (!hasSource_) {
                errorLine = unitLine_;
                return Refuse(message, "<trans-unit> に <source> がありません");
            }
            if (!DecodeText(source_, sourceText_, message) || !DecodeText(target_, targetText_, message)) return false;
            unit_.name = name_;
            unit_.source = sourceText_;
            unit_.target = hasTarget_ ? std::u16string_view(targetText_) : std::u16string_view();
            unit_.written = written_;
            unit_.comment = notes_;
            unit_.extracted = extracted_;
            const bool prefilled = written_.empty() ? targetText_ == sourceText_ : WrittenTargetMark(targetText_) == written_;
            unit_.state = hasTarget_ ? StateOf(state_, approved_, prefilled) : ReviewState::Untranslated;
            SettleReturnedState(unit_);
            if (!sink_(unit_, message)) return false;
            source_.clear();
            target_.clear();
            state_.clear();
        }
        --depth_;
        return true;
    }

    void Text(std::string_view text) override {
        if (inText_) inline_.Text(text);
        if (note_) *note_ += text;
    }

private:
    static bool Refuse(std::string& message, const std::string& what) {
        message = what;
        return false;
    }
    const UnitSink& sink_;
    size_t depth_ = 0, unitDepth_ = 0, unitLine_ = 0;
    int inText_ = 0;  // 1 in <source>, 2 in <target>
    bool hasSource_ = false, hasTarget_ = false;
    std::string* note_ = nullptr;  // in a <note>: the notes it adds to
    std::set<std::string> ids_;
    InlineTextReader inline_;
    std::string source_, target_, state_, approved_, written_, notes_, extracted_, name_, space_;  // space_: the namespace of <xliff>
    std::u16string sourceText_, targetText_;
    Unit unit_;
};

bool ReadXliff(std::string_view data, const UnitSink& sink, std::string& error) {
    XliffReader reader(sink);
    return ParseXml(data, reader, error);
}

}  // namespace

std::unique_ptr<UnitWriter> MakeXliffWriter(std::string sourceLanguage, std::string targetLanguage) {
    return std::unique_ptr<UnitWriter>(new XliffWriter(std::move(sourceLanguage), std::move(targetLanguage)));
}

const UnitFormat kXliffFormat = {
    "xliff", {"xlf", "xliff", nullptr}, false, "XLIFF", nullptr, [] { return MakeXliffWriter(kDefaultSourceLanguage, kDefaultTargetLanguage); }, ReadXliff};
