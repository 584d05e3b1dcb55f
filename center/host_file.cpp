/*
 * Wraps the POSIX calls that read, write, rename, remove and flush files, and turns their failures
 * into a CenterError carrying the system's error text. Reads, writes and flushes of an existing
 * file all enter through open_regular, and a FileDescriptor holds the result so that a throw
 * halfway still closes it. Writing and flushing are separate steps: a caller that needs data to
 * last calls write_at or create_file, then flush_file, and flush_directory where a name is new or
 * changed. HostFiles offers the same functions through the FileLayer interface, while
 * DirectoryLock is held by a caller around a whole series of them.
 */
#include "center/host_file.h"

#include "center/center_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace center {

namespace {

// `error` is taken by value, so a close that runs while the exception unwinds cannot change the
// message. `doing` follows the word "cannot" and has to read on from it.
[[noreturn]] void fail(const std::string& doing, const std::filesystem::path& file, int error) {
    throw CenterError(ErrorKind::io,
                      "cannot " + doing + " " + file.string() + ": " + std::strerror(error));
}

// Closes on every path out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: fd_ becomes -1, which the destructor skips.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// One write call; the loop only goes round again if the system writes part of it, which it
// does for regular files only when the disk fills up or a signal interrupts it.
void write_fully(int fd, const std::filesystem::path& file, std::uint64_t offset,
                 std::span<const std::uint8_t> bytes) {
    // With 100 bytes for offset 512 and 60 written, the next round writes the other 40 at 572.
    // Empty `bytes` makes no write call at all.
    while (!bytes.empty()) {
        ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write", file, errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
}

// Opens an existing mailbox file. A named pipe or a device in its place would block the open
// or the read for as long as nobody writes to it, so the open does not wait, and anything but
// a regular file is refused. -1 with errno ENOENT when there is no such file.
int open_regular(const std::filesystem::path& file, int flags, const std::string& doing) {
    FileDescriptor fd(::open(file.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return -1;
        }
        fail(doing, file, errno);
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the answer holds for the very file that will be
    // read or written, even if the name is given to another file meanwhile.
    if (::fstat(fd.get(), &status) != 0) {
        fail("look at", file, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw CenterError(ErrorKind::io,
                          "cannot " + doing + " " + file.string() + ": not a regular file");
    }
    return fd.release(); // O_NONBLOCK changes nothing for a regular file's reads and writes
}

// Closes where a failure can still be reported, which the destructor cannot do. The descriptor is
// released first, so the destructor does not close the same number again, when it might already
// belong to another open file.
void close_checked(FileDescriptor& fd, const std::filesystem::path& file) {
    if (::close(fd.release()) != 0) {
        fail("close", file, errno);
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file) {
    FileDescriptor fd(open_regular(file, O_RDONLY, "open"));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[8192];
    for (;;) {
        // Reads until the system reports the end instead of trusting a size, so a file that grows
        // meanwhile is read on. An empty file gives an empty vector; only a missing one gives
        // nullopt.
        ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", file, errno);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

std::optional<FileStart> read_file_start(const std::filesystem::path& file, std::size_t count) {
    return read_file_part(file, 0, count);
}

std::optional<FileStart> read_file_part(const std::filesystem::path& file, std::uint64_t offset,
                                        std::size_t count) {
    FileDescriptor fd(open_regular(file, O_RDONLY, "open"));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        fail("look at", file, errno);
    }
    FileStart start;
    start.size = static_cast<std::uint64_t>(status.st_size);
    // The comparison keeps the unsigned subtraction from wrapping. For a file of 1000 bytes,
    // offset 990 and count 32 leave 10 bytes to read; offset 1000 or beyond leaves none, and the
    // result is an empty `bytes` with the size still filled in.
    const std::uint64_t there = start.size > offset ? start.size - offset : 0;
    // The smaller value is taken in 64 bits before the cast, so the result never exceeds `count`
    // and fits std::size_t.
    start.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, there)));
    std::size_t got = 0;
    while (got < start.bytes.size()) {
        ssize_t n = ::pread(fd.get(), start.bytes.data() + got, start.bytes.size() - got,
                            static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", file, errno);
        }
        if (n == 0) {
            break; // cut short since it was looked at: what is there is what counts
        }
        got += static_cast<std::size_t>(n);
    }
    // Drops the zero bytes that resize put there for data that never came.
    start.bytes.resize(got);
    return start;
}

void write_at(const std::filesystem::path& file, std::uint64_t offset,
              std::span<const std::uint8_t> bytes) {
    FileDescriptor fd(open_regular(file, O_WRONLY, "open for writing"));
    if (fd.get() < 0) {
        // open_regular returns a missing file as -1 for the readers' sake; here it is an error,
        // because write_at must not create files.
        fail("open for writing", file, ENOENT);
    }
    write_fully(fd.get(), file, offset, bytes);
    close_checked(fd, file);
}

void create_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    // O_EXCL makes the open fail when the name exists, so an existing file is never overwritten
    // and there is no need for the regular file check.
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        fail("create", file, errno);
    }
    write_fully(fd.get(), file, 0, bytes);
    close_checked(fd, file);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail("rename " + from.string() + " to", to, errno);
    }
}

void remove_file(const std::filesystem::path& file) {
    // A missing file counts as removed, so a caller can clear a possible leftover without looking
    // for it first.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        fail("remove", file, errno);
    }
}

void flush_file(const std::filesystem::path& file) {
    // The flush applies to the file, not to one descriptor, so it covers what write_at or
    // create_file wrote through descriptors they have since closed.
    FileDescriptor fd(open_regular(file, O_WRONLY, "open for flushing"));
    if (fd.get() < 0) {
        fail("open for flushing", file, ENOENT);
    }
    // The data and the size that finds it; times of access and change may wait.
    while (::fdatasync(fd.get()) != 0) {
        if (errno != EINTR) {
            fail("flush", file, errno);
        }
    }
    close_checked(fd, file);
}

void flush_directory(const std::filesystem::path& dir) {
    // A directory can be opened only for reading, yet fsync on it still puts its names on the
    // disk. flush_file does not cover those: it syncs a file's content, not the entry that leads
    // to it.
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("open directory", dir, errno);
    }
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) {
            fail("flush directory", dir, errno);
        }
    }
    close_checked(fd, dir);
}

void HostFiles::write_at(const std::filesystem::path& file, std::uint64_t offset,
                         std::span<const std::uint8_t> bytes) {
    // The `center::` is needed: without it the name would find this member function, which would
    // call itself without end. The same holds for the methods below.
    center::write_at(file, offset, bytes);
}

void HostFiles::create_file(const std::filesystem::path& file,
                            std::span<const std::uint8_t> bytes) {
    center::create_file(file, bytes);
}

void HostFiles::replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    center::replace_file(from, to);
}

void HostFiles::remove_file(const std::filesystem::path& file) {
    center::remove_file(file);
}

void HostFiles::flush_file(const std::filesystem::path& file) {
    center::flush_file(file);
}

void HostFiles::flush_directory(const std::filesystem::path& dir) {
    center::flush_directory(dir);
}

FileLayer& host_files() {
    // Built on the first call and shared by every later one; callers get a reference and must not
    // delete it.
    static HostFiles files;
    return files;
}

// Waits for as long as another holder keeps the lock. The lock belongs to this one open of the
// directory, so a second DirectoryLock on the same directory in the same process waits too, and a
// thread that already holds one would block itself.
DirectoryLock::DirectoryLock(const std::filesystem::path& dir)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) {
        fail("open directory", dir, errno);
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // The destructor does not run when a constructor throws, so the descriptor is closed
            // by hand; errno is saved first because close may overwrite it.
            int error = errno;
            ::close(fd_);
            fail("lock", dir, error);
        }
    }
}

// Closing the descriptor also releases the lock, so no separate unlock is needed.
DirectoryLock::~DirectoryLock() {
    ::close(fd_);
}

} // namespace center
