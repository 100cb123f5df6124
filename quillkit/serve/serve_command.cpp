#include "quillkit/serve/serve_command.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"
#include "quillkit/commands/support.h"
#include "quillkit/serve/server.h"
#include "quillkit/serve/workbench_project.h"
#include "quillkit/text_forms.h"

const char kServeUsage[] =
    "使い方: quillkit serve TABLE.stf [--source SOURCE.stf] [--old OLD.stf] [--port N] [--no-open]\n"
    "                      [--config quillkit.ini] [--tm MEMORY.tmx ...]\n"
    "       quillkit serve SOURCE.stf TABLE.stf [--old OLD.stf] [...]\n"
    "       quillkit serve SOURCE/ TRANSLATION/ [--old OLD/] [...]\n"
    "\n"
    "翻訳の作業台をブラウザーで開きます: TABLE.stf の全項目と、その横に\n"
    "原文、絞り込み、未翻訳の項目と問題のある項目の抜き出し、元に戻せる\n"
    "編集、保存 (Ctrl+S)。--source があれば、開いている項目に merge と\n"
    "同じ候補 (このテーブルの同じ原文・似た原文の訳と --tm のメモリーの訳、\n"
    "一致度と出どころ付き) を示し、Alt+1〜3 (Ctrl+Shift+1〜3 でも) で訳に\n"
    "入れます。原文・訳・メモリーを語句で探す用語検索、絞り込んだ項目の訳の\n"
    "置換 (確かめてから一度に置き換え、一度で元に戻せます)、問題の種類での\n"
    "絞り込みもできます。\n"
    "\n"
    "サーバーは 127.0.0.1 だけで、--port がなければ空いているポートで\n"
    "待ち受け、表示するアドレス (この実行のために作った秘密の値付き) にだけ\n"
    "答えます。読むのはここで指定したファイルと TABLE.stf.review (見直し状態)、\n"
    "TABLE.stf.journal (保存していない編集)\n"
    "だけ、書くのは TABLE.stf (ページで保存したときだけ) と、項目を\n"
    "「確認済みにする」ときの TABLE.stf.review と、編集を保存するまで\n"
    "残しておく TABLE.stf.journal だけです。Ctrl+C かページの「終了」で\n"
    "終わります。保存していない編集は次に同じテーブルで始めたときに戻ります。\n"
    "\n"
    "フォルダーを二つ指定すると、その下の全 .stf を相対名で対応させ、テーブルの\n"
    "一覧 (それぞれの進み具合) から開きます。全テーブルの原文と訳を探せます。\n"
    "訳のないテーブルは原文で埋めた新規の項目 (見直し状態が new) として開き、\n"
    "保存すると TRANSLATION/ の同じ相対名に (フォルダーも) 作ります。\n"
    "--old OLD/ も相対名で対応させます。\n"
    "\n"
    "  --source SOURCE.stf  翻訳のもとのテーブル。各テキストの横に表示します\n"
    "  --old OLD.stf        訳のもとになった原文。それ以後に原文が変わった\n"
    "                       項目を抜き出せます。TABLE.stf.review で見直しが\n"
    "                       要る項目も同じく抜き出し、--source があれば\n"
    "                       「確認済みにする」で確認を記録できます\n"
    "  --port N             空いているポートの代わりにポート N (1-65535) で待ち受ける\n"
    "  --no-open            アドレスを表示するだけで、ブラウザーを開かない\n"
    "  --config FILE        問題の欄に使うプロジェクト ファイル (ないときは TABLE.stf か\n"
    "                       SOURCE.stf と同じフォルダーの quillkit.ini)。check と同じ\n"
    "                       上限と、調べない種類を決めます\n"
    "  --tm MEMORY.tmx      候補と用語検索に使う翻訳メモリー (TMX、merge と同じ。\n"
    "                       何度でも指定できます)。始めるときに一度だけ読みます\n";

bool ParseServePort(const std::string& text, int* port) {
    char* end = nullptr;
    long n = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || n < 1 || n > 65535)
        return false;
    *port = static_cast<int>(n);
    return true;
}

std::string RedirectPage(const std::string& address) {
    // The address holds digits, letters and ":/?=." only: nothing to escape.
    return "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
           "<meta name=\"referrer\" content=\"no-referrer\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" + address + "\">"
           "<title>quillkit serve</title></head>\n<body><p><a href=\"" + address +
           "\">ワークベンチを開く</a></p></body></html>\n";
}

namespace {

// What loading found worth telling of one table: its warning, the edits of
// its journal made again, and those whose entry changed on disk since.
void TellLoaded(const Workbench& bench) {
    if (!bench.Warning().empty())
        fprintf(stderr, "quillkit: %s\n", bench.Warning().c_str());
    // What an earlier server left unsaved in the journal.
    const std::string& journal = bench.JournalPath();
    if (bench.Restored() > 0)
        fprintf(stderr, "quillkit: %s: 前回保存されなかった編集 %zu 件を戻しました (まだ保存していません)\n",
                journal.c_str(), bench.Restored());
    if (!bench.Conflicts().empty()) {
        fprintf(stderr,
                "quillkit: %s: 前回保存されなかった編集のうち %zu 件は、その後ディスク上で項目が変わっているため"
                "戻していません。ページで見比べてください:\n",
                journal.c_str(), bench.Conflicts().size());
        for (const JournalConflict& c : bench.Conflicts())
            fprintf(stderr, "  %u %s%s\n", c.edit.index, NameToUtf8(c.edit.name).c_str(),
                    c.found ? "" : " (テーブルにこの項目がありません)");
    }
}

// The unsaved edits a table is left with as the server ends, and where they are.
void TellUnsaved(const Workbench& bench, bool interrupted) {
    if (bench.UnsavedCount() == 0) return;
    fprintf(stderr,
            "quillkit: %s: 保存していない編集 %zu 件を残して%s終了しました。"
            "ファイルは最後に保存したときのままです。%s %s%s\n",
            bench.Files().table.c_str(), bench.UnsavedCount(), interrupted ? " Ctrl+C で" : "",
            bench.Journaling() ? "編集は" : "編集の一部は", bench.JournalPath().c_str(),
            bench.Journaling() ? " に残っていて、次に同じテーブルで quillkit serve を始めると戻します"
                               : " に書き込めず、失われました");
}

// The project's figures in one line, as the one-table form's.
std::string ProjectFiguresLine(WorkbenchProject& project) {
    TableStatistics s;
    size_t made = 0, alone = 0;
    for (size_t k = 0; k < project.Count(); ++k) {
        s.Add(project.At(k).figures);
        made += project.At(k).kind == ServedTable::kNew;
        alone += project.At(k).kind == ServedTable::kNoSource;
    }
    std::string line = "翻訳済み " + std::to_string(s.translated.entries) + "、要確認 " +
                       std::to_string(s.fuzzy.entries) + "、原文のまま " + std::to_string(s.sameAsSource.entries) +
                       "、未翻訳 " + std::to_string(s.untranslated.entries) + " (作業 " +
                       std::to_string(s.work.entries) + " 項目、原文 " + std::to_string(s.work.words) + " 語)";
    if (made) line += "\n訳のまだないテーブル " + std::to_string(made) + " 個 (保存すると訳のフォルダーに作ります)";
    if (alone) line += "\n原文のないテーブル " + std::to_string(alone) + " 個";
    return line;
}

}  // namespace

int RunServe(const ServeOptions& options) {
    const WorkbenchFiles& files = options.files;
    const int port = options.port;
    KeepNoLargeFreedBlocks();
    WorkbenchProject project;
    std::string message;
    bool usage = false;
    if (!project.List(files.source, files.table, files.old, files.project, &message, &usage)) {
        fprintf(stderr, "quillkit: %s%s\n", usage ? "serve: " : "", message.c_str());
        if (usage) fprintf(stderr, "説明は 'quillkit serve --help' で表示します。\n");
        return 2;
    }
    if (project.Count() == 0) {
        fprintf(stderr, "quillkit: %s: テーブル (.stf) がありません\n", (files.source.empty() ? files.table : files.source).c_str());
        return 2;
    }
    // One table is loaded at start, as it always was; of a folder, each is
    // counted and let go, and loaded again when it is opened.
    if (!project.CountAll(!project.Folders(), &message)) {
        fprintf(stderr, "quillkit: %s\n", message.c_str());
        return 2;
    }
    for (size_t k = 0; k < project.Count(); ++k)
        if (Workbench* opened = project.At(k).bench.load()) TellLoaded(*opened);
    // Read once, here, and shared by every table's suggestions (each table's
    // index is built over them when it is first asked for).
    std::vector<TranslationMemory> memories;
    if (!LoadTranslationMemories(options.memories, memories)) return 2;
    WorkbenchServer server(project, MakeServeToken());
    server.UseMemories(std::move(memories));
    if (server.Bind(port) < 0) {
        if (port)
            fprintf(stderr,
                    "quillkit: serve: ポート %d で待ち受けられません。ほかのプログラム (別の quillkit serve など) に"
                    "使われているか、使えないポートです。別のポートを --port で指定するか、--port なしで"
                    "空いているポートを使ってください\n",
                    port);
        else
            fprintf(stderr, "quillkit: serve: 127.0.0.1 の空いているポートで待ち受けられません\n");
        return 2;
    }
    // Ctrl+C stops the server as the page's Quit does, so that what is
    // left unsaved is told below (and kept in the journal).
    static volatile int interrupted = 0;
    interrupted = 0;
    PlatformCatchInterrupt(&interrupted);
    std::string address = server.Address();
    std::string figures;
    if (!project.Folders()) {
        Workbench& bench = *project.At(0).bench.load();
        printf("quillkit serve: %s の %zu 項目%s\n", files.table.c_str(), bench.Count(),
               bench.Created() ? " (訳のまだないテーブル: 保存すると作ります)" : "");
        figures = bench.StatisticsLine();
    } else {
        size_t entries = 0;
        for (size_t k = 0; k < project.Count(); ++k) entries += project.At(k).entries;
        printf("quillkit serve: %s%s%s の %zu テーブル、%zu 項目\n", files.source.c_str(),
               files.source.empty() ? "" : " と ", files.table.c_str(), project.Count(), entries);
        figures = ProjectFiguresLine(project);
    }
    printf("このアドレスをブラウザーで開いてください (この実行の秘密の値を含みます):\n  %s\n"
           "Ctrl+C かページの「終了」で止まります。\n",
           address.c_str());
    if (!figures.empty()) printf("%s\n", figures.c_str());
    fflush(stdout);
    // The browser gets the path of a page only this user can read, which
    // leads on to the address: the secret never shows in the process list.
    char page[4096] = "";
    if (options.open) {
        std::string redirect = RedirectPage(address);
        if (!PlatformWritePrivateFile("quillkit-serve-open.html", redirect.data(), redirect.size(), page,
                                      sizeof page)) {
            page[0] = '\0';
        }
        if (!page[0] || !PlatformOpenInBrowser(page))
            fprintf(stderr, "quillkit: serve: ブラウザーを開けませんでした。上のアドレスを開いてください\n");
    }
    std::atomic<bool> running{true};
    std::thread watch([&] {
        while (running && !interrupted)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (interrupted)
            server.Stop();
    });
    bool served = server.Run();
    running = false;
    watch.join();
    if (page[0])
        PlatformRemovePrivateFile(page);
    if (!served && !interrupted) {
        fprintf(stderr, "quillkit: serve: サーバーがエラーで止まりました\n");
        return 2;
    }
    // Each table's unsaved edits, and the journal that keeps them.
    for (size_t k = 0; k < project.Count(); ++k)
        if (Workbench* opened = project.At(k).bench.load()) TellUnsaved(*opened, interrupted);
    return 0;
}
