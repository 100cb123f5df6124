// The exchange files (catalogs, XLIFF) of a set of tables, one per table:
// where po and xliff write them, and what unpo and unxliff read back and
// into which tables. One table is the case of a folder of one: a file in,
// a file (or standard output) out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quillkit/commands/support.h"

// Where the files written for the tables of set go: for a file, standard
// output (an empty path) or the file -o names (output, may be null); for a
// folder, output/NAME.EXT (extension ".po") for each table's NAME. False,
// reported as a usage error, for a folder without -o or two tables that
// would be one file.
bool ExchangeOutputs(const char* command, const TableSet& set, const std::vector<const ProjectTable*>& tables,
                     const std::string* output, const std::string& extension, std::vector<std::string>& paths);

// The tables of one file written: a table of the source, with the tables
// of its name in the translation and the old version where there are such.
struct ExchangeTables {
    const ProjectTable* source;
    const ProjectTable* translation = nullptr;
    const ProjectTable* old = nullptr;
};

// The tables of sets (the source's, the translation's where translated, the
// old version's where withOld), one file per table of the source. A table of
// the translation without its source is said: no file is written for it;
// where alone is not null it gets such tables (no source; the old table of
// their name), whose translations an entry moved elsewhere may take.
std::vector<ExchangeTables> PairExchangeTables(const std::vector<TableSet>& sets, bool translated, bool withOld,
                                               std::vector<ExchangeTables>* alone = nullptr);
// Loads them all side by side: sources[f], translations[f] and olds[f]
// (empty where there is none). False with the errors reported.
bool LoadExchangeTables(const std::vector<ExchangeTables>& files, std::vector<UnicodeTable>& sources,
                        std::vector<UnicodeTable>& translations, std::vector<UnicodeTable>& olds);

// Writes the files: write(p, out) appends file p's text to out (flushing it
// as it goes). One path empty is standard output; else all are written as
// one set (FileSetWriter): every one, or none with the error reported.
// 0 or 2.
int WriteExchangeFiles(const std::vector<std::string>& paths, const std::function<void(size_t, Output&)>& write);

// The files of input (a file, or those below a folder whose names end in
// one of extensions, ".po") in set, and the table each goes to in outputs:
// output itself for a file, output/NAME.stf for a folder's NAME.po. Where
// the folder output already has that table with its extension in other
// case (NAME.STF), or else source (may be null) has it, that name is kept.
// False, reported, when input cannot be listed, two of its files would be
// one table, or output is a file where a folder is read.
bool ExchangeInputs(const char* command, const std::string& input, const std::vector<std::string>& extensions,
                    const std::string& output, const TableSet* source, TableSet& set,
                    std::vector<std::string>& outputs);

// Refuses (said, true) to write the tables outputs (in outputFolder) of a
// folder of files read back (set, from the folder input) into a folder it
// reads (input, or sourcePath's where given) or above one, or over a file it
// reads (of set, or of the source tables source).
bool RefuseTablesOverInputs(const std::string& input, const std::string* sourcePath, const TableSet& set,
                            const TableSet& source, const std::string& outputFolder,
                            const std::vector<std::string>& outputs);

// Reads a whole file as ReadWholeFile does, the error ("PATH: message")
// kept in error rather than said: files are read side by side.
bool ReadExchangeFile(const std::string& path, std::string& data, std::string& error);

// The command line's input (a file of the format, or a folder of such files
// ending in extensions) as tables written to --output (a file, or a folder:
// ExchangeInputs), each unit's text chosen by textOf, each table with its
// review file (UnitReview, against the review state of the table it
// replaces). Every file is read and checked before any table is written:
// 0, or 2 with the errors reported and nothing written.
int WriteFilesAsTables(const char* command, const CommandLine& line, const UnitFormat& format,
                       const std::vector<std::string>& extensions,
                       const std::function<std::u16string_view(const Unit&)>& textOf);
