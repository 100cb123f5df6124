// quillkit diff: the entries added, removed and changed between two tables.
#include "quillkit/commands/builtin.h"
#include "quillkit/text_forms.h"

const char kDiffHelp[] =
    "使い方: quillkit diff OLD.stf NEW.stf\n"
    "\n"
    "追加、削除、変更された項目を 1 項目 1 行の TSV で書きます。項目は\n"
    "名前で (同じ名前が複数あるときは名前と番号で) 対応させます:\n"
    "  状態<TAB>旧番号<TAB>新番号<TAB>名前<TAB>旧テキスト<TAB>新テキスト\n"
    "状態は added (追加)、removed (削除)、changed (テキストか番号の変更)。\n"
    "テキストは dump の TSV と同じく書きます。終了コードは、同じ項目を\n"
    "持つテーブルなら 0、違いがあれば 1、エラーなら 2 です。\n";

int RunDiff(const CommandLine& line) {
    UnicodeTable before, after;
    if (!LoadTables(line.positional, {&before, &after})) return 2;
    TablePairing pairing;
    if (!Pair(after, before, pairing)) return 2;
    Output out;
    Progress progress;
    bool differ = false;
    auto row = [&](const char* status, const UnicodeEntry* old, const UnicodeEntry* now) {
        const UnicodeEntry* any = now ? now : old;
        out.text += status;
        out.text += '\t';
        AppendIndex(old, out.text);
        out.text += '\t';
        AppendIndex(now, out.text);
        out.text += '\t';
        out.text += NameToUtf8(any->name);
        out.text += '\t';
        AppendText(old, out.text);
        out.text += '\t';
        AppendText(now, out.text);
        out.text += '\n';
        out.MaybeFlush();
        differ = true;
    };
    for (size_t i = 0; i < after.Count(); ++i) {
        progress.Update("diff", i, after.Count());
        int32_t partner = pairing.inB[i];
        const UnicodeEntry now = after.Entry(i);
        if (partner < 0) {
            row("added", nullptr, &now);
            continue;
        }
        const UnicodeEntry old = before.Entry(partner);
        if (old.index != now.index || old.text != now.text) row("changed", &old, &now);
    }
    for (size_t i = 0; i < before.Count(); ++i) {
        const UnicodeEntry old = before.Entry(i);
        if (pairing.inA[i] < 0) row("removed", &old, nullptr);
    }
    return FinishOutput(out, differ ? 1 : 0);
}
