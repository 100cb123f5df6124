// WriteStfFile's splitting of rows at the field delimiter. The first byte
// chooses the delimiter (TAB or comma) and the program whose writer runs;
// the rest is rows, one per line. What is written must load again with one
// entry per row and the rows' indices; written again over it with one
// allocation failing, the file must stay as it was or be the whole new one.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/block_list.h"
#include "common/globals.h"
#include "common/memory.h"
#include "common/sjis.h"
#include "fuzz/fuzz_support.h"
#include "stf/program_profile.h"
#include "stf/rows.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    for (int c; file && (c = fgetc(file)) != EOF;)
        bytes += static_cast<char>(c);
    if (file)
        fclose(file);
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    FUZZ_CHECK(file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    FUZZ_CHECK(fclose(file) == 0);
}

bool Exists(const char* name) {
    return access(fuzzing::InJail(name).c_str(), F_OK) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    g_fieldDelimiter = (flags & 1) ? ',' : '\t';
    // The converter's writer refuses empty names; the editor's writes them.
    ProgramProfile profile = kEditorProfile;
    profile.checkNameWrites = (flags & 2) != 0;
    profile.foldRowLineBreaks = (flags & 4) != 0;
    SetProgramProfile(profile);

    RowList rows;
    std::vector<uint32_t> indices;
    bool indicesFit = true;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    while (left > 0) {
        const char* end = static_cast<const char*>(memchr(text, '\n', left));
        size_t length = end ? static_cast<size_t>(end - text) : left;
        // A row is a text: a NUL ends it, as it ends a line of the converter's input.
        std::string row(text, strnlen(text, length));
        rows.Add(row.c_str(), static_cast<int>(row.size()));
        bool fits = true;
        indices.push_back(static_cast<uint32_t>(ParseDecimal(row.c_str(), &fits)));
        indicesFit = indicesFit && fits;
        text += length + (end ? 1 : 0);
        left -= length + (end ? 1 : 0);
    }

    MemFailAt(0);
    int result = WriteStfFile(rows, "out.stf");
    const long allocations = MemCallCount();
    if (rows.count == 0) {
        FUZZ_CHECK(result == -1);
    } else if (!indicesFit) {
        // An index beyond 32 bits fails the section before anything is written.
        FUZZ_CHECK(result == -8);
    } else if (profile.checkNameWrites) {
        FUZZ_CHECK(result == 0 || result == -7);
    } else {
        FUZZ_CHECK(result == 0);
    }
    if (result == 0) {
        FUZZ_CHECK(LoadStfTable("out.stf") == 0);
        FUZZ_CHECK(g_stfTable.EntryCount() == rows.count);
        FUZZ_CHECK(g_stfTable.names.count == rows.count && g_stfTable.texts.count == rows.count);
        std::sort(indices.begin(), indices.end());
        for (int i = 0; i < rows.count; ++i) {
            FUZZ_CHECK(ReadU32(g_stfTable.names.GetAt(i)) == indices[i]);
            FUZZ_CHECK(ReadU32(g_stfTable.texts.GetAt(i)) == indices[i]);
        }

        const std::string path = fuzzing::InJail("out.stf");
        const std::string whole = ReadFile(path);
        const std::string old = "the old table";
        WriteFile(path, old);
        MemFailAt(fuzzing::PickAllocation(data, size, allocations));
        int failed = WriteStfFile(rows, "out.stf");
        MemFailAt(0);
        FUZZ_CHECK(failed == 0 || failed == -2 || failed == -3 || failed == -5 || failed == -6);
        FUZZ_CHECK(ReadFile(path) == (failed == 0 ? whole : old));
    } else {
        // A refused table leaves nothing behind: no file, no temporary file.
        FUZZ_CHECK(fuzzing::MessageCount() == 1);
        FUZZ_CHECK(!Exists("out.stf"));
    }
    FUZZ_CHECK(!fuzzing::LeftTemporaryFile());
    fuzzing::ForgetTable();
    fuzzing::EmptyJail();
    return 0;
}
