// Reading and writing the mailbox files on the host. Each update is one write call on a file
// opened for it and closed straight after, so that a reader polling from another process sees
// every piece either whole or not at all before the next piece is written. A write reaches the
// disk only when its file is flushed: an update flushes each piece before it writes the next
// one that points at it, so that a power loss never leaves a piece on the disk that points at
// one that is not.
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

// The first bytes of a file (or those at some offset) and its whole size: what an update builds
// on (a header, a count, the last entry) without reading the rest, so that its cost does not
// grow with the mailbox.
struct FileStart {
    std::vector<std::uint8_t> bytes; // up to the count asked for; fewer where the file ends
    std::uint64_t size = 0;
};

// Nullopt when there is no such file; CenterError (ErrorKind::io) otherwise.
std::optional<FileStart> read_file_start(const std::filesystem::path& file, std::size_t count);

// The same for `count` bytes from `offset`: `bytes` holds those, fewer or none where the file
// ends before them.
std::optional<FileStart> read_file_part(const std::filesystem::path& file, std::uint64_t offset,
                                        std::size_t count);

// Writes `bytes` at `offset` of an existing file (past its end extends it).
void write_at(const std::filesystem::path& file, std::uint64_t offset,
              std::span<const std::uint8_t> bytes);

// Creates a file that must not exist yet, with `bytes` as its content.
void create_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Renames `from` to `to`, replacing any file there: a reader opening `to` finds the old file or
// the new one, whole, never a mixture.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file; nothing happens when there is none.
void remove_file(const std::filesystem::path& file);

// What was written to the file is on the disk when this returns (its size too).
void flush_file(const std::filesystem::path& file);

// A file created in the directory, or renamed into it, is still there after a power loss.
void flush_directory(const std::filesystem::path& dir);

// The writes and flushes that the store's updates are made of. The host's files are the layer
// in use; a test puts its own in between that passes each call on and can stop the store after
// any of them, as a power loss would, knowing what had reached the disk by then.
class FileLayer {
public:
    virtual ~FileLayer() = default;
    virtual void write_at(const std::filesystem::path& file, std::uint64_t offset,
                          std::span<const std::uint8_t> bytes) = 0;
    virtual void create_file(const std::filesystem::path& file,
                             std::span<const std::uint8_t> bytes) = 0;
    virtual void replace_file(const std::filesystem::path& from,
                              const std::filesystem::path& to) = 0;
    virtual void remove_file(const std::filesystem::path& file) = 0;
    virtual void flush_file(const std::filesystem::path& file) = 0;
    virtual void flush_directory(const std::filesystem::path& dir) = 0;
};

// The host's files, through the functions above. Not final: a layer that leaves out some
// calls (the flushes, where nothing needs the disk) overrides only those.
class HostFiles : public FileLayer {
public:
    void write_at(const std::filesystem::path& file, std::uint64_t offset,
                  std::span<const std::uint8_t> bytes) override;
    void create_file(const std::filesystem::path& file,
                     std::span<const std::uint8_t> bytes) override;
    void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove_file(const std::filesystem::path& file) override;
    void flush_file(const std::filesystem::path& file) override;
    void flush_directory(const std::filesystem::path& dir) override;
};

// The one layer a store uses unless it is given another.
FileLayer& host_files();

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
