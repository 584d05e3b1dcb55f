// Drive letters mounted on host folders, as a network redirector serves them: DOS names are
// matched case-insensitively against the host's entries, and no path leads out of the folder
// (".." stops at its root, and a symbolic link that points outside is refused). The host file
// calls made on DOS's behalf are counted, so that benchmarks can see what a poll costs.
#pragma once

#include "dos/dos_path.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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
    std::uint64_t stats = 0; // directory scans and link checks
};

// How a file is opened: the low bits of the open mode.
enum class Access : std::uint8_t { read = 0, write = 1, read_write = 2 };

struct Resolved {
    std::uint16_t error = 0;
    std::filesystem::path host_path;
};

class HostDrives {
public:
    // Throws std::invalid_argument for a drive that is not a letter or a folder that is not
    // there.
    void mount(char drive, const std::filesystem::path& folder, const MountOptions& options);
    void unmount(char drive);
    bool mounted(char drive) const { return slot(drive) != nullptr; }
    const MountOptions* options(char drive) const;

    // The host file a DOS path names: error 3 for a directory that is not there, 2 for a
    // file that is not there, 5 for a name that is a directory or that a link leads out of
    // the folder.
    Resolved resolve(const DosPath& path);

    // Host file calls, counted. Each gives -1 on failure, with `error` a DOS error number.
    int open(const std::filesystem::path& path, Access access, std::uint16_t& error);
    long read(int fd, std::uint32_t position, void* to, std::uint32_t count);
    long write(int fd, std::uint32_t position, const void* from, std::uint32_t count);
    bool truncate(int fd, std::uint32_t size);
    long size(int fd);
    void close(int fd);

    const HostFsCounters& counters() const { return counters_; }

private:
    struct Mount {
        std::filesystem::path root; // canonical
        MountOptions options;
    };
    Mount* slot(char drive);
    const Mount* slot(char drive) const;
    // The entry of `folder` whose DOS name is `name`, if any.
    std::optional<std::filesystem::path> find_entry(const std::filesystem::path& folder,
                                                    const std::string& name);
    bool inside(const Mount& mount, const std::filesystem::path& path);

    std::array<std::optional<Mount>, 26> mounts_;
    HostFsCounters counters_;
};

} // namespace dos
