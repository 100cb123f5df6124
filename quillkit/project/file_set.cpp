#include "quillkit/project/file_set.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/platform.h"

namespace {

// Creates each folder on the way to path that is not there yet.
void MakeFoldersTo(const std::string& path) {
    for (size_t slash = path.find_first_of("/\\", 1); slash != std::string::npos;
         slash = path.find_first_of("/\\", slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (folder.empty() || folder.back() == ':' || PlatformPathExists(folder.c_str())) continue;
        PlatformCreateDirectory(folder.c_str());  // a failure shows when the file cannot be opened
    }
}

constexpr size_t kFlushThreads = 16;

std::string Joined(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& path : paths) out += (out.empty() ? "" : ", ") + path;
    return out.empty() ? "なし" : out;
}

}  // namespace

FileSetWriter::~FileSetWriter() {
    for (Member& member : members_)
        if (member.file) member.file->Abandon();
}

ReplacingFile* FileSetWriter::Add(const std::string& path, std::string& error) {
    MakeFoldersTo(path);
    auto file = std::make_unique<ReplacingFile>();
    if (!file->Open(path.c_str())) {
        error = path + ": ファイルを作成できません";
        return nullptr;
    }
    members_.push_back({path, std::move(file)});
    return members_.back().file.get();
}

bool FileSetWriter::CommitAll(std::vector<std::string>& replaced, std::vector<std::string>& notReplaced) {
    replaced.clear();
    notReplaced.clear();
    // A file whose writing failed fails the set before any target is touched.
    bool ready = true;
    for (const Member& member : members_) ready = ready && !member.file->Failed();
    // Every file on the disk first, several at once: one at a time, each
    // waits for the disk on its own (a folder of hundreds of tables).
    if (ready) {
        std::atomic<size_t> next{0};
        std::atomic<bool> flushed{true};
        auto flush = [&] {
            for (size_t m; (m = next++) < members_.size();)
                if (!members_[m].file->Flush()) flushed = false;
        };
        std::vector<std::thread> threads;
        for (size_t t = 1; t < std::min<size_t>(members_.size(), kFlushThreads); ++t) {
            try {
                threads.emplace_back(flush);
            } catch (...) {
                break;  // fewer threads: the rest is flushed on those there are
            }
        }
        flush();
        for (std::thread& thread : threads) thread.join();
        ready = flushed;
    }
    for (Member& member : members_) {
        if (ready && member.file->Commit()) {
            replaced.push_back(member.path);
        } else {
            ready = false;
            member.file->Abandon();
            notReplaced.push_back(member.path);
        }
        member.file.reset();
    }
    members_.clear();
    // The renames reach the disk with their folders, each folder once.
    std::vector<const char*> paths;
    for (const std::string& path : replaced) paths.push_back(path.c_str());
    PlatformSyncFoldersOf(paths.data(), paths.size());
    return ready;
}

std::string DescribeUnfinishedSet(const std::vector<std::string>& replaced, const std::vector<std::string>& notReplaced) {
    return "置き換え済み: " + Joined(replaced) + " / 元のまま: " + Joined(notReplaced);
}
