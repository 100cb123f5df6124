// The tools' own texts, as Shift-JIS bytes (what the A functions expect
// under code page 932). Each line shows the text it holds.
#pragma once

extern const char kCaptionError[];  // エラー
extern const char kCaptionNotice[];  // 通知
extern const char kMsgNoData[];  // データが存在しません
extern const char kMsgNoMemory[];  // メモリ確保に失敗しました
extern const char kMsgNoMemory1[];  // メモリ確保に失敗しました 1
extern const char kMsgNoMemory2[];  // メモリ確保に失敗しました 2
extern const char kMsgCannotCreateOutput[];  // 出力先が作成できませんでした
extern const char kMsgOutputFailed[];  // 出力に失敗しました
extern const char kMsgSaved[];  // 保存しました
extern const char kTitleSameNameExists[];  // 同名のファイルが存在するので保存先を決定してください。
extern const char kTitleOpenFile[];  // ファイルを開く
extern const char kMsgBadCommandLine[];  // コマンドライン引数が不正です\nテキストファイルを指定してください\ncommand=%s
extern const char kMsgReadFailed[];  // 読み込みに失敗しました
extern const char kMsgConvertFailed[];  // 変換に失敗しました
extern const char kMsgFinished[];  // 正常に終了しました
extern const char kMsgFilesFailed[];  // 上記のファイルの変換中にエラーが発生しました
extern const char kMsgKeywordUnresolved[];  // キーワード[%s]を発見しましたがパスが未解決なので使用しません
extern const char kMsgPathNotShiftJis[];  // パスにShift-JISで表せない文字が含まれています\n%s
extern const char kMsgLossyFile[];  // %s（損失のある項目 %d 件）
extern const char kMsgFilesWithLosses[];  // 上記のファイルは一部のデータが失われた状態で出力されました
extern const char kMsgLogEntryLost[];  // %s の項目 %d (%s) は元どおりに出力できませんでした
extern const char kMsgSavedWithLosses[];  // 保存しましたが、%d 件の項目は元どおりに出力できませんでした
extern const char kMsgKeptUnshowable[];  // 表示できない文字を含む項目が %d 件あります。\nこれらの項目は、編集しない限り読み込んだときのまま保存されます。
extern const char kMsgUnshowableReplaced[];  // 表示できない文字を含む項目を編集しました。\nこの項目の表示できない文字は、表示されている文字に置き換えて保存されます。
extern const char kMsgNotFound[];  // 見つかりませんでした
extern const char kMsgIndexOutOfRange[];  // インデックスが32ビットの範囲を超えています: %s
extern const char kMsgOutputAlreadyWritten[];  // %s はこの実行ですでに別のセクションが出力したファイルです。先の出力を残し、このセクションは出力しません
extern const char kMsgSaveChanges[];  // 変更が保存されていません。開いたファイルに上書き保存しますか？

// All of the above, with their UTF-8 form, for tests that check the bytes.
struct MessageText {
    const char* sjis;
    const char* utf8;
};
extern const MessageText kAllMessages[];
extern const int kAllMessageCount;
