// A fingerprint of a file's bytes: their count and a 64-bit hash, taken as
// they stream past, so that a writer learns the fingerprint of what it
// writes and a reader that of what lies on disk, and the two compare.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileFingerprint {
    bool exists = false;
    uint64_t size = 0;
    uint64_t hash = 0;
    bool operator==(const FileFingerprint& o) const { return exists == o.exists && size == o.size && hash == o.hash; }
    bool operator!=(const FileFingerprint& o) const { return !(*this == o); }
};

// The hash of bytes given in pieces of any size: the same bytes give the
// same hash however they are cut. Eight bytes at a time (little-endian, on
// every platform), so that it keeps up with the disk.
class FingerprintHasher {
public:
    void Add(const void* data, size_t size);
    FileFingerprint Finish() const;

private:
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
    uint64_t size_ = 0;
    unsigned char pending_[8] = {};
    size_t pendingSize_ = 0;
    void Mix(uint64_t word);
};

// The fingerprint of a file as it is on disk; exists is false when it
// cannot be opened (then size and hash are 0).
FileFingerprint FingerprintFile(const char* path);
