// One open buffered file stream, closed when the object goes away.
#pragma once

#include <cstdio>

class FileStream {
public:
    FILE* stream;

    FileStream() : stream(nullptr) {}
    ~FileStream() { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    int Open(const char* path, const char* mode);
    int Close();
    int Read(void* buffer, int n);
    int Write(const void* buffer, int n);
    int AtEnd() const;
    int WriteString(const char* text);
    int WriteFormat(const char* format, ...);
    // Flushes and closes; 1 only when every byte written reached the file.
    int Finish();
};

const int kWriteFormatBufferSize = 4096;

struct PlatformReplacement;

// Writes a file under a temporary name beside its target and puts it in place
// of the target only once the whole file has been written, so that a failure
// (full disk, I/O error, a killed process) never destroys the old file. The
// platform's replace-a-file routine does the work: see PlatformBeginReplace.
class ReplacingFile {
public:
    FileStream file;

    ReplacingFile() : failed(false) {}
    ~ReplacingFile() { Abandon(); }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Opens the temporary file for binary writing; 1, or 0 when the target
    // cannot be written (nothing is created then).
    int Open(const char* path);
    // Writes n bytes; the count written. A short write marks the file failed.
    int Write(const void* buffer, int n);
    int WriteString(const char* text);
    bool Failed() const { return failed; }
    // The temporary file's path for a library that writes files only by name
    // (see PlatformReplacementRuntimePath); null when not open or none exists.
    const char* RuntimePath();
    // Finishes the file and puts it in place of the target; 1 or 0. On 0 the
    // target is as it was and the temporary file is gone.
    int Commit();
    // Drops the temporary file; the target stays as it was.
    void Abandon();
    // For a set put in place together (PlatformFlushReplace): the file on
    // the disk now, from any thread; 1 or 0 (the file is then failed).
    int Flush();

private:
    PlatformReplacement* replacement = nullptr;
    bool failed;
};
