#include "common/file_stream.h"

#include <cstdarg>
#include <cstring>

#include "common/memory.h"
#include "common/sjis.h"
#include "platform/platform.h"

int FileStream::Open(const char* path, const char* mode) {
    if (!path)
        return 0;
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
    bool ok = fflush(stream) == 0 && !ferror(stream);
    ok = fclose(stream) == 0 && ok;
    stream = nullptr;
    return ok ? 1 : 0;
}

int FileStream::Read(void* buffer, int n) {
    if (!buffer || n < 1 || !stream)
        return 0;
    return static_cast<int>(fread(buffer, 1, static_cast<size_t>(n), stream));
}

int FileStream::Write(const void* buffer, int n) {
    if (!buffer || n < 1 || !stream)
        return 0;
    return static_cast<int>(fwrite(buffer, 1, static_cast<size_t>(n), stream));
}

int FileStream::AtEnd() const {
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
    int length = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A text that does not fit is refused rather than cut inside a character.
    if (length < 1 || length >= kWriteFormatBufferSize || !stream)
        return 0;
    return Write(buffer, length);
}

namespace {
const char kTempSuffix[] = ".~tmp";
const size_t kWriteBufferSize = 1 << 16;

char* CopyText(const char* text, const char* suffix) {
    size_t a = strlen(text), b = strlen(suffix);
    char* copy = static_cast<char*>(MemAlloc(a + b + 1));
    if (copy) {
        memcpy(copy, text, a);
        memcpy(copy + a, suffix, b + 1);
    }
    return copy;
}
}  // namespace

void ReplacingFile::FreePaths() {
    MemFree(targetPath);
    MemFree(tempPath);
    targetPath = tempPath = nullptr;
}

int ReplacingFile::Open(const char* path) {
    Abandon();
    failed = false;
    if (!path || !*path)
        return 0;
    targetPath = CopyText(path, "");
    tempPath = CopyText(path, kTempSuffix);
    if (!targetPath || !tempPath) {
        FreePaths();
        return 0;
    }
    if (!file.Open(tempPath, "wb")) {
        FreePaths();
        return 0;
    }
    setvbuf(file.stream, nullptr, _IOFBF, kWriteBufferSize);
    return 1;
}

int ReplacingFile::Write(const void* buffer, int n) {
    if (n < 1)
        return 0;
    int written = file.Write(buffer, n);
    if (written != n)
        failed = true;
    return written;
}

int ReplacingFile::WriteString(const char* text) {
    return Write(text, TextLength(text));
}

int ReplacingFile::Commit() {
    if (!tempPath || !file.stream)
        return 0;
    bool ok = file.Finish() == 1 && !failed;
    if (ok)
        ok = PlatformReplaceFile(tempPath, targetPath) == 1;
    if (!ok) {
        failed = true;
        PlatformDeleteFile(tempPath);
    }
    FreePaths();
    return ok ? 1 : 0;
}

void ReplacingFile::Abandon() {
    if (file.stream) {
        file.Close();
        if (tempPath)
            PlatformDeleteFile(tempPath);
    }
    FreePaths();
}
