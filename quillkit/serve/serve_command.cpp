#include "quillkit/serve/serve_command.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"
#include "quillkit/commands/support.h"
#include "quillkit/serve/server.h"
#include "quillkit/text_forms.h"

const char kServeUsage[] =
    "使い方: quillkit serve TABLE.stf [--source SOURCE.stf] [--old OLD.stf] [--port N] [--no-open]\n"
    "                      [--config quillkit.ini] [--tm MEMORY.tmx ...]\n"
    "\n"
    "翻訳の作業台をブラウザーで開きます: TABLE.stf の全項目と、その横に\n"
    "原文、絞り込み、未翻訳の項目と問題のある項目の抜き出し、元に戻せる\n"
    "編集、保存 (Ctrl+S)。--source があれば、開いている項目に merge と\n"
    "同じ候補 (このテーブルの同じ原文・似た原文の訳と --tm のメモリーの訳、\n"
    "一致度と出どころ付き) を示し、Alt+1〜3 で訳に入れます。原文・訳・\n"
    "メモリーを語句で探す用語検索、絞り込んだ項目の訳の置換 (確かめてから\n"
    "一度に置き換え、一度で元に戻せます)、問題の種類での絞り込みもできます。\n"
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

int RunServe(const ServeOptions& options) {
    const WorkbenchFiles& files = options.files;
    const int port = options.port;
    KeepNoLargeFreedBlocks();
    Workbench bench;
    std::string message;
    if (bench.Load(files, &message) != 0) {
        fprintf(stderr, "quillkit: %s\n", message.c_str());
        return 2;
    }
    // Read once, here: the suggestions' index is built over them at the first ask.
    std::vector<TranslationMemory> memories;
    if (!LoadTranslationMemories(options.memories, memories)) return 2;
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
    WorkbenchServer server(bench, MakeServeToken());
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
    printf("quillkit serve: %s の %zu 項目\n"
           "このアドレスをブラウザーで開いてください (この実行の秘密の値を含みます):\n  %s\n"
           "Ctrl+C かページの「終了」で止まります。\n",
           files.table.c_str(), bench.Count(), address.c_str());
    std::string figures = bench.StatisticsLine();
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
    if (bench.UnsavedCount() > 0)
        fprintf(stderr,
                "quillkit: %s: 保存していない編集 %zu 件を残して%s終了しました。"
                "ファイルは最後に保存したときのままです。%s %s%s\n",
                files.table.c_str(), bench.UnsavedCount(), interrupted ? " Ctrl+C で" : "",
                bench.Journaling() ? "編集は" : "編集の一部は", journal.c_str(),
                bench.Journaling() ? " に残っていて、次に同じテーブルで quillkit serve を始めると戻します"
                                   : " に書き込めず、失われました");
    return 0;
}
