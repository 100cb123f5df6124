/*
 * Hashes a byte stream in 8-byte little-endian words, folding each word into a 64-bit state. Bytes
 * that do not yet fill a word wait in pending_ across Add calls. Finish works on a copy, so
 * hashing can go on afterwards. FingerprintFile feeds a whole file through the hasher in 64 KiB
 * reads.
 */
#include "common/fingerprint.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/file_stream.h"

namespace {

const uint64_t kMultiplier = 0xFF51AFD7ED558CCDull;

uint64_t LittleEndian64(const unsigned char* p) {
    uint64_t word = 0;
    // Byte 7 is shifted in first, so p[0] ends up lowest, whatever the host byte order.
    for (int k = 7; k >= 0; --k) word = (word << 8) | p[k];
    return word;
}

uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

}  // namespace

void FingerprintHasher::Mix(uint64_t word) { state_ = Rotate(state_ ^ (word * kMultiplier), 29) * 0xC4CEB9FE1A85EC53ull; }

void FingerprintHasher::Add(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_ += size;
    // With 5 bytes pending and 10 added, 3 complete the word and are mixed, and the other 7 become
    // the new pending bytes.
    if (pendingSize_ > 0) {
        size_t take = std::min<size_t>(8 - pendingSize_, size);
        memcpy(pending_ + pendingSize_, p, take);
        pendingSize_ += take;
        p += take;
        size -= take;
        if (pendingSize_ < 8) return;
        Mix(LittleEndian64(pending_));
        pendingSize_ = 0;
    }
    // Whole words are mixed straight from the input without copying.
    for (; size >= 8; p += 8, size -= 8) Mix(LittleEndian64(p));
    memcpy(pending_, p, size);
    pendingSize_ = size;
}

FileFingerprint FingerprintHasher::Finish() const {
    // The tail and the length go in last, so that trailing zeros count.
    unsigned char tail[8] = {};
    memcpy(tail, pending_, pendingSize_);
    // The tail is zero-padded, so "abc" and "abc\0" give the same last word; mixing size_
    // afterwards tells them apart.
    FingerprintHasher last = *this;
    last.Mix(LittleEndian64(tail));
    last.Mix(size_);
    uint64_t h = last.state_;
    // A final shift-and-multiply round spreads the state's high bits into its low bits.
    h ^= h >> 33;
    h *= kMultiplier;
    h ^= h >> 33;
    FileFingerprint print;
    print.exists = true;
    print.size = size_;
    print.hash = h;
    return print;
}

FileFingerprint FingerprintFile(const char* path) {
    FileStream file;
    if (!file.Open(path, "rb")) return FileFingerprint();
    FingerprintHasher hasher;
    std::vector<unsigned char> buffer(1 << 16);
    int n;
    while ((n = file.Read(buffer.data(), static_cast<int>(buffer.size()))) > 0)
        hasher.Add(buffer.data(), static_cast<size_t>(n));
    // Read returns 0 both at end of file and on an error; only feof separates them.
    if (!file.AtEnd()) return FileFingerprint();  // a read error: no fingerprint to trust
    return hasher.Finish();
}
