// One heap block of bytes with its length; a NUL always follows the content.
#pragma once

class TextBuffer {
public:
    char* data;
    int length;

    explicit TextBuffer(char* data = nullptr, int length = 0) : data(data), length(length) {}
    virtual ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    int Clear();
    char* Attach(char* block, int blockLength);
    int Resize(int n, int keep);
    int Write(const void* src, int n);
    int Set(const void* src, int n);
    int SetString(const char* text);
    int Append(const void* src, int n);
    int AppendString(const char* text);
    int ReplaceAll(const void* find, int findLength, const void* replacement, int replacementLength);

    // The content as a text; "" when empty.
    const char* Text() const { return data ? data : ""; }
};
