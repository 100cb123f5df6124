/*
 * FileStream wraps one stdio FILE, and each of its calls returns 0 when the stream is closed or
 * the arguments are empty. ReplacingFile writes through such a stream into a temporary file
 * obtained from the platform's replace routines. It keeps a sticky failed flag so that any short
 * write makes Commit abandon the file instead of installing it. The expected order is Open, then
 * writes, optionally Flush, then Commit or Abandon.
 */
#include "common/file_stream.h"

#include <cstdarg>
#include <cstring>

#include "common/sjis.h"
#include "platform/platform.h"

int FileStream::Open(const char* path, const char* mode) {
    if (!path)
        return 0;
    // The earlier stream is closed before opening, but only once the path is known to be non-null.
    // A mode of null opens for binary reading.
    Close();
    stream = PlatformOpenFile(path, mode ? mode : "rb");
    return stream ? 1 : 0;
}

int FileStream::Close() {
    if (stream) {
        fclose(stream);
        stream = nullptr;
    }
    return 1;
}

int FileStream::Finish() {
    if (!stream)
        return 0;
    // Buffered bytes that fwrite accepted can still fail here. fclose runs even after such a
    // failure, so the handle is always released, and a failing fclose also makes the result 0.
    bool ok = fflush(stream) == 0 && !ferror(stream);
    ok = fclose(stream) == 0 && ok;
    stream = nullptr;
    return ok ? 1 : 0;
}

int FileStream::Read(void* buffer, int n) {
    if (!buffer || n < 1 || !stream)
        return 0;
    // A short count comes both at end of file and on error; AtEnd tells the two apart.
    return static_cast<int>(fread(buffer, 1, static_cast<size_t>(n), stream));
}

int FileStream::Write(const void* buffer, int n) {
    if (!buffer || n < 1 || !stream)
        return 0;
    return static_cast<int>(fwrite(buffer, 1, static_cast<size_t>(n), stream));
}

int FileStream::AtEnd() const {
    // A closed stream counts as being at its end.
    if (!stream)
        return 1;
    return feof(stream) ? 1 : 0;
}

int FileStream::WriteString(const char* text) {
    if (!text || !stream || !*text)
        return 0;
    return Write(text, TextLength(text));
}

int FileStream::WriteFormat(const char* format, ...) {
    if (!format)
        return 0;
    char buffer[kWriteFormatBufferSize];
    va_list args;
    va_start(args, format);
    // vsnprintf reports the full length even when it cuts the text, so a 5000-byte result gives
    // 5000, which the check below refuses. Empty output gives 0.
    int length = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A text that does not fit is refused rather than cut inside a character.
    if (length < 1 || length >= kWriteFormatBufferSize || !stream)
        return 0;
    return Write(buffer, length);
}

namespace {
const size_t kWriteBufferSize = 1 << 16;
}  // namespace

int ReplacingFile::Open(const char* path) {
    // Any earlier temporary file is dropped first, so reopening never leaves one behind.
    Abandon();
    failed = false;
    if (!path || !*path)
        return 0;
    FILE* stream = nullptr;
    replacement = PlatformBeginReplace(path, &stream);
    if (!replacement)
        return 0;
    file.stream = stream;
    // Full buffering of 64 KiB sends many small row writes to the disk in large pieces.
    setvbuf(file.stream, nullptr, _IOFBF, kWriteBufferSize);
    return 1;
}

int ReplacingFile::Write(const void* buffer, int n) {
    if (n < 1)
        return 0;
    int written = file.Write(buffer, n);
    // The flag sticks: no later success clears it before the next Open.
    if (written != n)
        failed = true;
    return written;
}

int ReplacingFile::WriteString(const char* text) {
    // A null text gives length 0, so Write returns 0 without marking the file failed.
    return Write(text, TextLength(text));
}

const char* ReplacingFile::RuntimePath() {
    return replacement ? PlatformReplacementRuntimePath(replacement) : nullptr;
}

int ReplacingFile::Commit() {
    if (!replacement)
        return 0;
    if (failed) {
        Abandon();
        return 0;
    }
    // The stream passes to the platform commit, and the member is cleared so that FileStream's
    // destructor does not close it a second time.
    FILE* stream = file.stream;
    file.stream = nullptr;
    bool ok = PlatformCommitReplace(replacement, stream) == 1;
    // The replacement is cleared on success and failure alike, so a second Commit returns 0.
    replacement = nullptr;
    failed = !ok;
    return ok ? 1 : 0;
}

int ReplacingFile::Flush() {
    if (!replacement || failed)
        return 0;
    if (PlatformFlushReplace(replacement, file.stream) == 1)
        return 1;
    // A failed flush makes a later Commit abandon the file.
    failed = true;
    return 0;
}

void ReplacingFile::Abandon() {
    if (replacement) {
        // The stream is handed over to the platform the same way as in Commit.
        FILE* stream = file.stream;
        file.stream = nullptr;
        PlatformAbandonReplace(replacement, stream);
        replacement = nullptr;
    }
    // This closes a stream that has no replacement; otherwise the stream is already null and
    // nothing happens.
    file.Close();
}
