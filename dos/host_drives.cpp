#include "dos/host_drives.h"

#include "dos/errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace dos {

namespace fs = std::filesystem;

namespace {

std::size_t drive_index(char drive) {
    const char letter =
        (drive >= 'a' && drive <= 'z') ? static_cast<char>(drive - 'a' + 'A') : drive;
    if (letter < 'A' || letter > 'Z')
        return 26;
    return static_cast<std::size_t>(letter - 'A');
}

bool starts_with(const fs::path& path, const fs::path& prefix) {
    auto [end_prefix, end_path] =
        std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
    return end_prefix == prefix.end();
}

Resolved resolve_error(std::uint16_t code) {
    Resolved result;
    result.error = code;
    return result;
}

std::uint16_t dos_error_of_errno(int code) {
    switch (code) {
    case ENOENT:
        return error::FILE_NOT_FOUND;
    case ENOTDIR:
        return error::PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return error::TOO_MANY_OPEN_FILES;
    default:
        return error::ACCESS_DENIED;
    }
}

} // namespace

HostDrives::Mount* HostDrives::slot(char drive) {
    const std::size_t index = drive_index(drive);
    return index < mounts_.size() && mounts_[index] ? &*mounts_[index] : nullptr;
}

const HostDrives::Mount* HostDrives::slot(char drive) const {
    const std::size_t index = drive_index(drive);
    return index < mounts_.size() && mounts_[index] ? &*mounts_[index] : nullptr;
}

void HostDrives::mount(char drive, const fs::path& folder, const MountOptions& options) {
    const std::size_t index = drive_index(drive);
    if (index >= mounts_.size())
        throw std::invalid_argument("a drive is a letter A to Z");
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec))
        throw std::invalid_argument("not a folder to mount: " + folder.string());
    mounts_[index] = Mount{root, options};
}

void HostDrives::unmount(char drive) {
    const std::size_t index = drive_index(drive);
    if (index < mounts_.size())
        mounts_[index].reset();
}

const MountOptions* HostDrives::options(char drive) const {
    const Mount* mount = slot(drive);
    return mount ? &mount->options : nullptr;
}

std::optional<fs::path> HostDrives::find_entry(const fs::path& folder, const std::string& name) {
    ++counters_.stats;
    std::error_code ec;
    std::optional<fs::path> found;
    std::string found_name;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string host_name = it->path().filename().string();
        if (dos_name_of_host_entry(host_name) != name)
            continue;
        // Two host names that differ only in case are one DOS name: the one spelt exactly
        // as DOS spells it wins, else the first in byte order, so the choice never depends
        // on the order the host lists a folder in.
        const bool better =
            !found || host_name == name || (found_name != name && host_name < found_name);
        if (better) {
            found = it->path();
            found_name = host_name;
        }
    }
    return found;
}

bool HostDrives::inside(const Mount& mount, const fs::path& path) {
    ++counters_.stats;
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return !ec && starts_with(real, mount.root);
}

Resolved HostDrives::resolve(const DosPath& path) {
    Mount* mount = slot(path.drive);
    if (mount == nullptr)
        return resolve_error(error::PATH_NOT_FOUND);
    if (path.components.empty())
        return resolve_error(error::FILE_NOT_FOUND);
    fs::path folder = mount->root;
    for (std::size_t i = 0; i < path.components.size(); ++i) {
        const bool is_file = i + 1 == path.components.size();
        auto entry = find_entry(folder, path.components[i]);
        if (!entry)
            return resolve_error(is_file ? error::FILE_NOT_FOUND : error::PATH_NOT_FOUND);
        // A link whose target lies outside the folder is there but may not be followed: the
        // server denies access rather than pretend the name does not exist.
        if (!inside(*mount, *entry))
            return resolve_error(error::ACCESS_DENIED);
        std::error_code ec;
        const bool directory = fs::is_directory(*entry, ec);
        if (!is_file) {
            if (!directory)
                return resolve_error(error::PATH_NOT_FOUND);
            folder = *entry;
            continue;
        }
        // DOS opens no directory through a handle call.
        if (directory)
            return resolve_error(error::ACCESS_DENIED);
        return Resolved{error::NONE, *entry};
    }
    return resolve_error(error::FILE_NOT_FOUND);
}

int HostDrives::open(const fs::path& path, Access access, std::uint16_t& error) {
    ++counters_.opens;
    int flags = O_RDONLY;
    if (access == Access::write)
        flags = O_WRONLY;
    else if (access == Access::read_write)
        flags = O_RDWR;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    error = fd < 0 ? dos_error_of_errno(errno) : error::NONE;
    return fd;
}

long HostDrives::read(int fd, std::uint32_t position, void* to, std::uint32_t count) {
    ++counters_.reads;
    return static_cast<long>(::pread(fd, to, count, static_cast<off_t>(position)));
}

long HostDrives::write(int fd, std::uint32_t position, const void* from, std::uint32_t count) {
    ++counters_.writes;
    return static_cast<long>(::pwrite(fd, from, count, static_cast<off_t>(position)));
}

bool HostDrives::truncate(int fd, std::uint32_t size) {
    ++counters_.writes;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

long HostDrives::size(int fd) {
    ++counters_.seeks;
    return static_cast<long>(::lseek(fd, 0, SEEK_END));
}

void HostDrives::close(int fd) {
    ++counters_.closes;
    ::close(fd);
}

} // namespace dos
