// Files written as one set, all or nothing as far as the system allows:
// each is written whole under a temporary name beside its target, and only
// when every one is ready are they put in place, one after the other. A
// failure before that leaves every target as it was; one while putting them
// in place (a disk pulled out) is told file by file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/file_stream.h"

class FileSetWriter {
public:
    FileSetWriter() = default;
    FileSetWriter(const FileSetWriter&) = delete;
    FileSetWriter& operator=(const FileSetWriter&) = delete;
    // Drops the temporary files of those not put in place.
    ~FileSetWriter();

    // Starts the file that will replace path, creating the folders missing
    // on the way to it: the file to write into, or null with error set
    // (nothing of this file left behind; the folders made stay).
    ReplacingFile* Add(const std::string& path, std::string& error);

    // Puts every file in place, in the order added. True; or false with the
    // targets replaced and those left as they were (the file that failed
    // and every one after it), each in the order added. Once called, the
    // set is done either way.
    bool CommitAll(std::vector<std::string>& replaced, std::vector<std::string>& notReplaced);

private:
    struct Member {
        std::string path;
        std::unique_ptr<ReplacingFile> file;
    };
    std::vector<Member> members_;
};

// "置き換え済み: a, b / 元のまま: c": what a failed CommitAll left, for a message.
std::string DescribeUnfinishedSet(const std::vector<std::string>& replaced, const std::vector<std::string>& notReplaced);
