// Drive letters mounted on host folders, as a network redirector serves them: DOS names are
// matched case-insensitively against the host's entries, no path leads out of the folder
// (".." stops at its root, and a symbolic link that points outside is refused), and only
// regular files are opened (a device or a FIFO is refused). The host file calls made on DOS's
// behalf are counted, so that benchmarks can see what a poll costs.
//
// The host's part of an open follows the PC's work, not the host's folders: the mount's
// folder is opened once, a path spelt on the host exactly as DOS spells it is opened below it
// in one call, and only another spelling is looked up in the folders' name indexes.
#pragma once

#include "dos/beneath_open.h"
#include "dos/dos_path.h"
#include "dos/folder_index.h"
#include "wire/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace dos {

struct MountOptions {
    // Time the server takes for each open, read and write on the drive, spent inside the DOS
    // call with InDOS set and interrupts enabled, as a slow network would.
    double latency_ms = 0;
    // A local disk rather than a network drive: each open, read and write also goes through
    // the disk BIOS (INT 13h), where a program hooking it sees the call and a disk error
    // becomes a critical error.
    bool disk_bios = false;
};

struct HostFsCounters {
    std::uint64_t opens = 0;
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
    std::uint64_t seeks = 0;
    std::uint64_t closes = 0;
    std::uint64_t stats = 0; // looks at what an entry is, folder listings, link checks
};

// How a file is opened: the low bits of the open mode.
enum class Access : std::uint8_t { read = 0, write = 1, read_write = 2 };

struct HostOpen {
    int fd = -1;
    std::uint16_t error = 0; // a DOS error number when fd is -1
};

class HostDrives {
public:
    explicit HostDrives(BeneathWay way = best_beneath_way()) : way_(way) {}

    // Throws std::invalid_argument for a drive that is not a letter or a folder that is not
    // there.
    void mount(char drive, const std::filesystem::path& folder, const MountOptions& options);
    void unmount(char drive);
    bool mounted(char drive) const { return slot(drive) != nullptr; }
    const MountOptions* options(char drive) const;

    // Opens the host file a DOS path names: error 3 for a directory that is not there, 2 for
    // a file that is not there, 5 for a directory, a device or FIFO, or a name that a link
    // leads out of the folder from.
    HostOpen open(const DosPath& path, Access access);

    // Host file calls, counted. Each gives -1 on failure.
    long read(int fd, std::uint32_t position, void* to, std::uint32_t count);
    long write(int fd, std::uint32_t position, const void* from, std::uint32_t count);
    bool truncate(int fd, std::uint32_t size);
    long size(int fd);
    void close(int fd);

    const HostFsCounters& counters() const { return counters_; }

private:
    // A folder descriptor, closed with its mount.
    class FolderFd {
    public:
        explicit FolderFd(int fd) : fd_(fd) {}
        ~FolderFd();
        FolderFd(FolderFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
        FolderFd& operator=(FolderFd&& other) noexcept;
        FolderFd(const FolderFd&) = delete;
        FolderFd& operator=(const FolderFd&) = delete;
        int get() const { return fd_; }

    private:
        int fd_ = -1;
    };

    struct Mount {
        FolderFd root_fd;
        std::filesystem::path root; // canonical, as resolved at mount time
        MountOptions options;
        // By the folder's host path from the root ("" for the root), free of links.
        std::unordered_map<std::string, FolderIndex> folders;
    };
    Mount* slot(char drive);
    const Mount* slot(char drive) const;

    // The open for any path that is not spelt on the host as DOS spells it, or that has a
    // link on it: one folder at a time, through the name indexes.
    HostOpen open_by_index(Mount& mount, const std::vector<std::string>& components, int flags);
    // Why a lookup in a folder found no host name.
    enum class Unfound : std::uint8_t { not_there, folder_unreadable };
    // The host name DOS finds under `dos_name` in `folder`, whose stat is `status`.
    wire::Result<std::string, Unfound> find_in_folder(Mount& mount, const std::string& folder,
                                                      const struct stat& status,
                                                      const std::string& dos_name);
    bool scan_folder(Mount& mount, const std::string& folder, FolderIndex& index);
    // Why a link is not followed.
    enum class LinkRefused : std::uint8_t { unresolved, outside };
    // Where the link at `entry` leads, as a path from the root free of links, when that is
    // inside the folder.
    wire::Result<std::string, LinkRefused> link_target_inside(const Mount& mount,
                                                              const std::string& entry);
    // The file open at `fd`, if it is a regular file.
    HostOpen admit(int fd);

    BeneathWay way_;
    std::array<std::optional<Mount>, 26> mounts_;
    HostFsCounters counters_;
};

} // namespace dos
