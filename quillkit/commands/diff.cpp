// quillkit diff: the entries added, removed and changed between two tables,
// or between the tables of two folders (with the tables added and removed,
// and the entries moved to another table or renamed within one).
#include <unordered_map>

#include "quillkit/commands/builtin.h"
#include "quillkit/project/entry_moves.h"
#include "quillkit/text_forms.h"

// The help text of diff; its column layouts are the ones row and table write below, so changing
// either means changing the other.
const char kDiffHelp[] =
    "使い方: quillkit diff OLD.stf NEW.stf\n"
    "       quillkit diff OLD/ NEW/\n"
    "\n"
    "追加、削除、変更された項目を 1 項目 1 行の TSV で書きます。項目は\n"
    "名前で (同じ名前が複数あるときは名前と番号で) 対応させます:\n"
    "  状態<TAB>旧番号<TAB>新番号<TAB>名前<TAB>旧テキスト<TAB>新テキスト\n"
    "状態は added (追加)、removed (削除)、changed (テキストか番号の変更)。\n"
    "テキストは dump の TSV と同じく書きます。\n"
    "\n"
    "フォルダーを二つ指定すると、その下の全 .stf をフォルダーからの相対名で\n"
    "対応させ、行にはテーブルと、新旧の名前を書きます:\n"
    "  状態<TAB>旧テーブル<TAB>新テーブル<TAB>旧番号<TAB>新番号<TAB>旧名前<TAB>新名前\n"
    "  <TAB>旧テキスト<TAB>新テキスト\n"
    "状態にはほかに table-added、table-removed (テーブルの追加、削除)、\n"
    "moved (別のテーブルへ移った項目: 同じ名前か、両側で一つだけの同じ\n"
    "テキスト)、renamed (テーブルの中で同じテキストの名前が変わった) が\n"
    "あります。\n"
    "終了コードは、同じ項目を持つなら 0、違いがあれば 1、エラーなら 2 です。\n";

// Returns 0 when no line was written, 1 when any was, and 2 when listing, loading or pairing
// fails; sets[0] is the old side and sets[1] the new one, so pairs[p].a is an old table and
// pairs[p].b a new one.
int RunDiff(const CommandLine& line) {
    std::vector<TableSet> sets;
    if (!ListCommandTables("diff", line.positional, sets)) return 2;
    const bool folders = sets[0].folder;
    const std::vector<TablePair> pairs = PairTableSets(sets[0], sets[1]);
    std::vector<UnicodeTable> before, after;
    if (!LoadPairedTables(pairs, before, after)) return 2;
    std::vector<TablePairing> pairings(pairs.size());
    // These are char rather than bool because workers write neighbouring slots at once, and
    // std::vector<bool> packs slots into shared bytes.
    std::vector<char> paired(pairs.size());
    // PairTables takes the new table first; afterwards inB gives, for each entry of after, its
    // partner in before, and inA gives the reverse, negative where the name found none.
    RunOnWorkers(pairs.size(), [&](size_t p) { paired[p] = PairTables(after[p], before[p], pairings[p]); });
    for (char ok : paired)
        if (!ok) {
            Error("メモリーが足りません");
            return 2;
        }

    // Between folders, what pairing by name left alone may have been moved
    // or renamed: first the same text under a new name in its table, then the
    // same name in another table, then the same text in another table.
    LeftoverSide left, right;
    std::vector<int32_t> partner;
    if (folders) {
        for (uint32_t p = 0; p < pairs.size(); ++p) {
            // Only entries left unpaired within their own table become leftovers; each place keeps
            // table and entry so that a leftover's index can be mapped back to its table.
            for (uint32_t i = 0; i < before[p].Count(); ++i)
                if (pairings[p].inA[i] < 0) left.places.push_back({p, i});
            for (uint32_t i = 0; i < after[p].Count(); ++i)
                if (pairings[p].inB[i] < 0) right.places.push_back({p, i});
        }
        left.name = [&](EntryPlace at) { return before[at.table].Name(at.entry); };
        left.text = [&](EntryPlace at) { return before[at.table].Text(at.entry); };
        right.name = [&](EntryPlace at) { return after[at.table].Name(at.entry); };
        right.text = [&](EntryPlace at) { return after[at.table].Text(at.entry); };
        // partner has one slot per right leftover, holding the index of its left leftover or a
        // negative number; between two files it stays empty, so the loop below marks nothing.
        partner = PairLeftovers(left, right);
    }
    // for each table of before: its entries taken by a move, so not removed
    std::vector<std::vector<bool>> movedAway(pairs.size());
    for (size_t p = 0; p < pairs.size(); ++p) movedAway[p].assign(before[p].Count(), false);
    // for each entry of after left alone: the entry of before it came from
    std::vector<std::unordered_map<uint32_t, EntryPlace>> cameFrom(pairs.size());
    // For example, partner[n] pointing at before table 0, entry 5 for after table 2, entry 1 sets
    // movedAway[0][5] and cameFrom[2][1] = {0, 5}.
    for (size_t n = 0; n < partner.size(); ++n) {
        if (partner[n] < 0) continue;
        const EntryPlace from = left.places[partner[n]], to = right.places[n];
        movedAway[from.table][from.entry] = true;
        cameFrom[to.table][to.entry] = from;
    }

    Output out;
    Progress progress;
    bool differ = false;
    // Writes a table-added or table-removed line with only the existing side's name; with the six
    // trailing tabs the line has the nine columns of the folder layout.
    auto table = [&](const char* status, size_t p) {
        out.text += status;
        out.text += '\t';
        if (!pairs[p].b) out.text += pairs[p].a->name;
        out.text += '\t';
        if (!pairs[p].a) out.text += pairs[p].b->name;
        out.text += "\t\t\t\t\t\t\n";
        differ = true;
    };
    // old or now is null for added and removed lines, and only the present side's table number is
    // read, so callers pass 0 for the other; between two files the single name column comes from
    // whichever side exists.
    auto row = [&](const char* status, size_t oldTable, const UnicodeEntry* old, size_t newTable,
                   const UnicodeEntry* now) {
        const UnicodeEntry* any = now ? now : old;
        out.text += status;
        out.text += '\t';
        if (folders) {
            if (old) out.text += pairs[oldTable].a->name;
            out.text += '\t';
            if (now) out.text += pairs[newTable].b->name;
            out.text += '\t';
        }
        AppendIndex(old, out.text);
        out.text += '\t';
        AppendIndex(now, out.text);
        out.text += '\t';
        if (folders) {
            if (old) out.text += NameToUtf8(old->name);
            out.text += '\t';
            if (now) out.text += NameToUtf8(now->name);
        } else {
            out.text += NameToUtf8(any->name);
        }
        out.text += '\t';
        AppendText(old, out.text);
        out.text += '\t';
        AppendText(now, out.text);
        out.text += '\n';
        out.MaybeFlush();
        differ = true;
    };
    // Progress counts the entries of after only, so removed entries do not advance it.
    size_t entries = 0, done = 0;  // of every new table, for the progress line
    for (const UnicodeTable& t : after) entries += t.Count();
    for (size_t p = 0; p < pairs.size(); ++p) {
        if (folders && !pairs[p].a) table("table-added", p);
        if (folders && !pairs[p].b) table("table-removed", p);
        for (size_t i = 0; i < after[p].Count(); ++i) {
            progress.Update("diff", done++, entries);
            int32_t partner = pairings[p].inB[i];
            const UnicodeEntry now = after[p].Entry(i);
            // Not paired by name: a leftover matched to a before entry is renamed if it stayed in
            // its table and moved otherwise; with no match it is added.
            if (partner < 0) {
                auto from = cameFrom[p].find(static_cast<uint32_t>(i));
                if (from == cameFrom[p].end()) {
                    row("added", 0, nullptr, p, &now);
                    continue;
                }
                const UnicodeEntry old = before[from->second.table].Entry(from->second.entry);
                row(from->second.table == p ? "renamed" : "moved", from->second.table, &old, p, &now);
                continue;
            }
            const UnicodeEntry old = before[p].Entry(partner);
            // An entry paired by name is listed only if its index or its text differs.
            if (old.index != now.index || old.text != now.text) row("changed", p, &old, p, &now);
        }
        // The removed lines of a table follow its added and changed ones; entries taken by a move
        // were already listed at their new place.
        for (size_t i = 0; i < before[p].Count(); ++i) {
            const UnicodeEntry old = before[p].Entry(i);
            if (pairings[p].inA[i] < 0 && !movedAway[p][i]) row("removed", p, &old, 0, nullptr);
        }
    }
    return FinishOutput(out, differ ? 1 : 0);
}
