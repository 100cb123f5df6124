// The line reader finds line ends with memchr over whole blocks; this holds it
// to the byte-at-a-time reading of the input format on streams where CR, LF,
// CR LF and lone CRs fall anywhere, block boundaries included.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "converter/convert_file.h"

namespace {

// One byte at a time: a line ends at LF, CR LF or a lone CR; the lines go
// on until a read has met the end.
std::vector<std::string> ByteAtATime(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    bool atEnd = false;
    auto next = [&](char& c) {
        if (at < bytes.size()) {
            c = bytes[at++];
            return true;
        }
        atEnd = true;
        return false;
    };
    while (!atEnd) {
        std::string line;
        char c;
        while (next(c)) {
            if (c == '\r') {
                // The byte after a CR is looked at: an LF is taken along,
                // and the end of the input is met.
                if (at == bytes.size())
                    atEnd = true;
                else if (bytes[at] == '\n')
                    ++at;
                break;
            }
            if (c == '\n')
                break;
            line += c;
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Read(const std::string& bytes) {
    FILE* stream = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), stream);
    rewind(stream);
    std::vector<std::string> lines;
    {
        LineReader reader(stream);
        while (!reader.AtEnd()) {
            EXPECT_EQ(LineReader::kLine, reader.ReadLine());
            lines.emplace_back(reader.line(), reader.length());
        }
    }
    fclose(stream);
    return lines;
}

TEST(LineReaderScan, GivesTheLinesOfByteAtATimeReading) {
    std::mt19937 random(932);
    // Streams of one kind of line end, of mixed kinds, and of long lines, each
    // over a few blocks.
    const char* alphabets[] = {"aaaaaaaaaaaaa\n", "aaaaaaaaaaaaa\r", "aaaaaaaaaa\r\n", "ab\r\n\r\n\n\r",
                               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r"};
    for (const char* alphabet : alphabets) {
        for (int round = 0; round < 4; ++round) {
            std::string bytes(3 * kLineReaderBlockSize + random() % 1000, 'a');
            size_t kinds = std::char_traits<char>::length(alphabet);
            for (char& c : bytes)
                c = alphabet[random() % kinds];
            ASSERT_EQ(ByteAtATime(bytes), Read(bytes)) << "alphabet " << round;
        }
    }
}

}  // namespace
