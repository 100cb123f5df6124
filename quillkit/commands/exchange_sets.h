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

// Writes the files: write(p, out) appends file p's text to out (flushing it
// as it goes). One path empty is standard output; else all are written as
// one set (FileSetWriter): every one, or none with the error reported.
// 0 or 2.
int WriteExchangeFiles(const std::vector<std::string>& paths, const std::function<void(size_t, Output&)>& write);

// The files of input (a file, or those below a folder whose names end in
// one of extensions, ".po") in set, and the table each goes to in outputs:
// output itself for a file, output/NAME.stf for a folder's NAME.po. False,
// reported, when input cannot be listed, two of its files would be one
// table, or output is a file where a folder is read.
bool ExchangeInputs(const char* command, const std::string& input, const std::vector<std::string>& extensions,
                    const std::string& output, TableSet& set, std::vector<std::string>& outputs);
