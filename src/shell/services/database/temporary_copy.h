#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::shell {

// The file a database copy is written to before it gets its final name: made with mkstemp as
// "<stem>-XXXXXX" in the folder, removed unless it was handed on. For its whole life it holds an
// open-file-description lock on its first byte (a byte SQLite never locks), so that any process,
// this one included, can tell a copy still being written from one whose writer died.
class TemporaryCopy {
public:
    TemporaryCopy(const std::filesystem::path& folder, std::string_view stem);
    ~TemporaryCopy();
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The open file, for writing the copy and flushing it; it holds the lock.
    int descriptor() const { return fd_; }
    // The file now has another name (or was renamed away); it is no longer removed.
    void release();

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Removes what copies left behind when their process was killed: the files of the folder named
// "<stem>-" and six mkstemp characters, last written before `startedAt` and locked by no one,
// with the journal, log and shared-memory files SQLite made beside them ("-journal", "-wal",
// "-shm"). Other files, links and folders are never touched. Failures are only logged.
void removeStaleCopies(const std::filesystem::path& folder, std::string_view stem,
                       std::filesystem::file_time_type startedAt);

}  // namespace velmora::shell
