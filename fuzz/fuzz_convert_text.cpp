// ConvertFile on any input: rows, empty lines, "format" and "file"
// directives, CR and LF line ends, UTF-8 row files (after the byte order
// mark), and STF files too when the bytes begin with the magic, exported as
// either kind of rows. Every STF file it reports written must load again.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/globals.h"
#include "common/memory.h"
#include "converter/convert_file.h"
#include "converter/game_directory.h"
#include "fuzz/fuzz_support.h"
#include "platform/posix/cp932.h"
#include "platform/posix/platform_posix.h"
#include "stf/program_profile.h"
#include "stf/stf_table.h"

namespace {

namespace fs = std::filesystem;

// Every .stf file the conversion wrote is whole, so it loads.
void CheckWrittenTables(const std::string& jail) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(jail, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!it->is_regular_file() || path.extension() != ".stf")
            continue;
        // Only names that come back the same way from code page 932 can be
        // named to the reader.
        std::string ansi = Utf8ToCp932(path.c_str());
        if (PosixPath(ansi.c_str()) != path.string())
            continue;
        FUZZ_CHECK(LoadStfTable(ansi.c_str()) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetProgramProfile(kConverterProfile);
    fs::create_directory(fuzzing::Jail() + "/game");
    ReadGameDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& jail = fuzzing::Jail();
    fs::create_directory(jail + "/game");
    g_fieldDelimiter = '\t';  // each input starts as a fresh run would
    std::string input = fuzzing::PutFile("input.txt", data, size);
    MemFailAt(0);
    const bool utf8Rows = size > 0 && (data[size - 1] & 1);
    int lost = -1;
    int result = ConvertFile(input.c_str(), utf8Rows, &lost);
    FUZZ_CHECK(lost >= 0);
    const long allocations = MemCallCount();
    FUZZ_CHECK(result <= 0 && result >= -4);
    FUZZ_CHECK(result == 0 || fuzzing::MessageCount() > 0);
    FUZZ_CHECK(!fuzzing::LeftTemporaryFile());
    CheckWrittenTables(jail);

    // Again over what the first run wrote, with one allocation failing: a
    // documented failure, and every table on disk still whole.
    g_fieldDelimiter = '\t';
    MemFailAt(fuzzing::PickAllocation(data, size, allocations));
    int failed = ConvertFile(input.c_str(), utf8Rows);
    MemFailAt(0);
    FUZZ_CHECK(failed <= 0 && failed >= -4);
    FUZZ_CHECK(!fuzzing::LeftTemporaryFile());
    CheckWrittenTables(jail);
    fuzzing::ForgetTable();
    fuzzing::EmptyJail();
    return 0;
}
