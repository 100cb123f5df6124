// LoadStfTable on any bytes; a table that loads is then turned into rows,
// exported as text and written back as STF, which must load again whole.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/block_list.h"
#include "common/memory.h"
#include "fuzz/fuzz_support.h"
#include "stf/rows.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"

namespace {

// What a load that returned 0 promises: one block per entry in each list,
// each list ascending by its unsigned index, every block long enough for
// its record and its text or name, with a NUL after it.
void CheckLoadedTable() {
    int count = g_stfTable.EntryCount();
    if (count < 0)
        count = 0;
    FUZZ_CHECK(g_stfTable.names.count == count && g_stfTable.texts.count == count);
    for (const BlockList* list : {&g_stfTable.names, &g_stfTable.texts}) {
        bool texts = list == &g_stfTable.texts;
        uint32_t previous = 0;
        for (int i = 0; i < count; ++i) {
            int size = 0;
            const char* block = list->GetAt(i, &size);
            FUZZ_CHECK(block != nullptr);
            int headerSize = texts ? kTextBlockTextOffset : kNameBlockNameOffset;
            uint32_t length = ReadU32(block + (texts ? 8 : 4));
            FUZZ_CHECK(size >= headerSize + 1 && length <= static_cast<uint32_t>(size - headerSize - 1));
            FUZZ_CHECK(block[headerSize + length] == '\0');
            if (texts)
                FUZZ_CHECK(strlen(block + headerSize) == length);
            uint32_t index = ReadU32(block);
            FUZZ_CHECK(i == 0 || previous <= index);
            previous = index;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzzing::PutFile("input.stf", data, size);
    MemFailAt(0);
    int result = LoadStfTable(path.c_str());
    FUZZ_CHECK(result <= 0 && result >= -12);

    // The same load with one of its allocations failing: a code of its own
    // or the same end, never a crash or a leak.
    MemFailAt(fuzzing::PickAllocation(data, size, MemCallCount()));
    int failed = LoadStfTable(path.c_str());
    MemFailAt(0);
    FUZZ_CHECK(failed <= 0 && failed >= -12 && (failed != 0 || result == 0));
    FUZZ_CHECK(LoadStfTable(path.c_str()) == result);
    if (result == 0) {
        CheckLoadedTable();
        int count = g_stfTable.EntryCount();

        FUZZ_CHECK(ExportTableAsText(path.c_str()) == (count > 0 ? 0 : -1));

        RowList rows;
        FUZZ_CHECK(BuildRowList(rows) == (count > 0 ? 0 : -1));
        if (count > 0) {
            std::vector<uint32_t> indices;
            for (int i = 0; i < count; ++i)
                indices.push_back(ReadU32(g_stfTable.names.GetAt(i)));
            FUZZ_CHECK(WriteStfFile(rows, "again.stf") == 0);
            FUZZ_CHECK(LoadStfTable("again.stf") == 0);
            CheckLoadedTable();
            // Rows split at their first two TABs, so every entry comes back
            // with its index, whatever its name holds.
            FUZZ_CHECK(g_stfTable.EntryCount() == count);
            for (int i = 0; i < count; ++i)
                FUZZ_CHECK(ReadU32(g_stfTable.names.GetAt(i)) == indices[i]);
        }
    }
    fuzzing::ForgetTable();
    fuzzing::EmptyJail();
    return 0;
}
