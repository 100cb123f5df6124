// What every fuzz target shares: a private directory that is the only place
// the code under test may create, replace or delete files, emptied after each
// input, so that no input can write over a file of the machine; message
// boxes and file dialogs that answer at once without a word.
// The targets are linked with -Wl,--wrap for the platform functions that
// fuzz_support.cpp replaces (see fuzz/run.sh and tests/reliability).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// Creates the directory on first use. Relative paths given to the platform
// functions name files in it, as if it were the current directory; the game
// directory of the converter ("%GAME%") points into it.
const std::string& Jail();

// The path that a path given to the platform functions stands for (ANSI).
std::string InJail(const char* path);

// Writes the bytes as a file in the directory; its name relative to it.
std::string PutFile(const char* name, const uint8_t* data, size_t size);

// Empties the loaded table, so that nothing of one input outlives it.
void ForgetTable();

// Removes everything the last input left in the directory.
void EmptyJail();

// Whether a temporary file of a replacement is left anywhere in the directory.
bool LeftTemporaryFile();

// Message boxes shown since the last EmptyJail.
int MessageCount();

// One of `total` allocations (1 to total), chosen by the input's bytes, so
// that a run that makes it fail is the same each time the input is run.
long PickAllocation(const uint8_t* data, size_t size, long total);

// Stops the run with a crash report that names the broken expectation.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzzing

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) \
            ::fuzzing::Fail(#condition); \
    } while (0)
