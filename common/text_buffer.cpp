/*
 * Keeps one heap block through MemAlloc, MemRealloc and MemFree, with data holding length bytes of
 * content. Set, Append and ReplaceAll size the block through Resize, which always leaves a zero
 * byte after the content. The int methods return 1 on success and 0 on failure.
 */
#include "common/text_buffer.h"

#include <cstring>

#include "common/memory.h"
#include "common/sjis.h"

TextBuffer::~TextBuffer() {
    MemFree(data);
    data = nullptr;
    length = 0;
}

int TextBuffer::Clear() {
    MemFree(data);
    data = nullptr;
    length = 0;
    return 1;
}

// Installs block as the content without freeing the current one; the old block goes back to the
// caller, who now owns it.
char* TextBuffer::Attach(char* block, int blockLength) {
    char* old = data;
    data = block;
    length = blockLength;
    return old;
}

// With keep set and a block present, the content is reallocated. Otherwise the old block is freed
// first, so a failed allocation leaves the buffer empty.
int TextBuffer::Resize(int n, int keep) {
    if (n < 1)
        return 0;
    if (!keep || !data) {
        Clear();
        char* block = static_cast<char*>(MemAlloc(static_cast<size_t>(n) + 1));
        if (!block)
            return 0;
        memset(block, 0, static_cast<size_t>(n) + 1);
        data = block;
        length = n;
        return 1;
    }
    char* block = static_cast<char*>(MemRealloc(data, static_cast<size_t>(n) + 1));
    if (!block)
        return 0;
    // Growing from 5 to 8 zeroes indices 5 through 8, which covers the new bytes and the NUL;
    // shrinking only moves the NUL to index n.
    if (n > length)
        memset(block + length, 0, static_cast<size_t>(n - length) + 1);
    else
        block[n] = '\0';
    data = block;
    length = n;
    return 1;
}

int TextBuffer::Write(const void* src, int n) {
    if (!data || !src || n < 1 || n > length)
        return 0;
    memcpy(data, src, n);
    return 1;
}

int TextBuffer::Set(const void* src, int n) {
    Clear();
    if (n < 1)
        return 0;
    if (!Resize(n, 0))
        return 0;
    if (!src)
        return 0;
    memcpy(data, src, n);
    return 1;
}

int TextBuffer::SetString(const char* text) {
    return Set(text, TextLength(text));
}

int TextBuffer::Append(const void* src, int n) {
    if (!src || n < 1)
        return 0;
    if (!data) {
        if (!Resize(n, 0))
            return 0;
        memcpy(data, src, n);
        return 1;
    }
    // Keeps the grown length at most 0x7FFFFFFE, so the length plus its NUL still fits an int.
    if (n > 0x7FFFFFFE - length)
        return 0;
    int oldLength = length;
    // src may point into our own block, which the resize can move.
    if (src >= data && src < data + length + 1) {
        size_t offset = static_cast<const char*>(src) - data;
        if (!Resize(oldLength + n, 1))
            return 0;
        memmove(data + oldLength, data + offset, n);
        return 1;
    }
    if (!Resize(oldLength + n, 1))
        return 0;
    memcpy(data + oldLength, src, n);
    return 1;
}

int TextBuffer::AppendString(const char* text) {
    return Append(text, TextLength(text));
}

int TextBuffer::ReplaceAll(const void* find, int findLength, const void* replacement,
                           int replacementLength) {
    if (!find || findLength < 1 || !replacement || replacementLength < 0 || !data)
        return 0;
    const char* pattern = static_cast<const char*>(find);
    const char* with = static_cast<const char*>(replacement);

    // The work block starts at the current length and grows by the replacement length plus 256
    // whenever a replacement might not fit.
    long long capacity = length;
    char* work = static_cast<char*>(MemAlloc(static_cast<size_t>(capacity) + 1));
    if (!work)
        return 0;
    long long out = 0;
    int in = 0;
    // Scanning stops at the first NUL as well as at length, so any bytes after an embedded NUL are
    // left out of the result.
    while (in < length && data[in]) {
        if (out + replacementLength > capacity) {
            long long grown = capacity + replacementLength + 256;
            char* bigger = static_cast<char*>(MemRealloc(work, static_cast<size_t>(grown) + 1));
            if (!bigger) {
                MemFree(work);
                return 0;
            }
            work = bigger;
            capacity = grown;
        }
        if (in + findLength <= length && memcmp(data + in, pattern, findLength) == 0) {
            if (replacementLength > 0)
                memcpy(work + out, with, replacementLength);
            out += replacementLength;
            in += findLength;
        } else {
            // The check above left room for one byte too (with an empty replacement
            // the output never outgrows the input).
            work[out++] = data[in++];
        }
    }
    // An empty or oversized result returns 0 and leaves the content unchanged. For example,
    // replacing "ab" with "" in "abab" leaves out at 0, so the call returns 0.
    if (out == 0 || out > 0x7FFFFFFE) {
        MemFree(work);
        return 0;
    }
    if (!Resize(static_cast<int>(out), 1)) {
        MemFree(work);
        return 0;
    }
    memcpy(data, work, static_cast<size_t>(out));
    MemFree(work);
    return 1;
}
