// Reading and writing the mailbox files on the host. Each update is one write call on a file
// opened for it and closed straight after, so that a reader polling from another process sees
// every piece either whole or not at all before the next piece is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace center {

// The whole file, or nullopt when there is no such file; CenterError (ErrorKind::io) otherwise.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file);

// The first bytes of a file and its whole size: what an update builds on (a header, a count)
// without reading the rest, so that its cost does not grow with the mailbox.
struct FileStart {
    std::vector<std::uint8_t> bytes; // up to the count asked for; fewer where the file ends
    std::uint64_t size = 0;
};

// Nullopt when there is no such file; CenterError (ErrorKind::io) otherwise.
std::optional<FileStart> read_file_start(const std::filesystem::path& file, std::size_t count);

// Writes `bytes` at `offset` of an existing file (past its end extends it).
void write_at(const std::filesystem::path& file, std::uint64_t offset,
              std::span<const std::uint8_t> bytes);

// Creates a file that must not exist yet, with `bytes` as its content.
void create_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Holds an advisory lock on a directory while a store updates the files in it, so that two
// writers (a tool and a server, say) never interleave their steps. Readers take no lock.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::filesystem::path& dir);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace center
