// The spreadsheet of `sheet` and `unsheet`: an xlsx workbook (workbook.h) of
// one row per unit under the header row
//   番号 | 名前 | 原文 | 訳 | 状態 | 問題
// index, name (as NameToUtf8 spells it), source, target, the review state as
// a word (未翻訳, 翻訳済み, 要確認, 確認済み) and the notes (the problems the
// checks found), then メモ (the translator's comment) and the hidden column
// 書いた訳: for a row written to be looked at (to review, or untranslated)
// the mark of its target as written (WrittenTargetMark), so that a row
// edited or confirmed since comes back reviewed (SettleReturnedState). It is written to a file, not to a string, so it stands
// beside the formats of format.h rather than among them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillkit/formats/format.h"

// The rows of a folder have a column テーブル (Unit::table) before them all.
// Writes the units to path (replacing it whole); false with a message.
bool WriteSheet(const std::string& path, const std::vector<Unit>& units, std::string& error,
                bool tableColumn = false);

// Reads a workbook's first sheet into units; false with "ROW: message" (the
// spreadsheet's row number). A cell of the index, name, source or
// translation column that the spreadsheet holds as a number, date or
// formula is refused: its text is no longer the one written.
// *memoColumn (where not null) tells, before the first unit, whether the
// sheet has the translator's notes' column, and *tableColumn whether it has
// the table column (a folder's sheet: each unit's table given, never empty).
bool ReadSheet(std::string_view data, const UnitSink& sink, std::string& error, bool* memoColumn = nullptr,
               bool* tableColumn = nullptr);

// The word of a review state in the status column, and back (false for a word
// that is none).
const char* ReviewStateWord(ReviewState state);
bool ParseReviewStateWord(std::string_view word, ReviewState* state);
