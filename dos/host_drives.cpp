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

// Folder indexes kept per mount; past this many they are all dropped and rebuilt as used, so
// a program that walks a large tree does not make the host keep all of it.
constexpr std::size_t MAX_FOLDER_INDEXES = 64;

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

HostOpen refused(std::uint16_t code) {
    return HostOpen{-1, code};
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

// O_NONBLOCK so that a FIFO's open cannot wait for a writer before it is refused; a regular
// file's reads and writes take no notice of it. O_NOCTTY so that a terminal opened before
// its refusal does not become the host's controlling terminal.
int open_flags(Access access) {
    int flags = O_RDONLY;
    if (access == Access::write)
        flags = O_WRONLY;
    else if (access == Access::read_write)
        flags = O_RDWR;
    return flags | O_NONBLOCK | O_NOCTTY;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

} // namespace

HostDrives::FolderFd::~FolderFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

HostDrives::FolderFd& HostDrives::FolderFd::operator=(FolderFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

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
    FolderFd root_fd(ec ? -1 : ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root_fd.get() < 0)
        throw std::invalid_argument("not a folder to mount: " + folder.string());
    mounts_[index].emplace(Mount{std::move(root_fd), std::move(root), options, {}});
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

HostOpen HostDrives::open(const DosPath& path, Access access) {
    Mount* mount = slot(path.drive);
    if (mount == nullptr)
        return refused(error::PATH_NOT_FOUND);
    if (path.components.empty())
        return refused(error::FILE_NOT_FOUND);
    ++counters_.opens;
    const int flags = open_flags(access);
    // Spelt on the host as DOS spells every name, the path names what a lookup would find:
    // an exact spelling wins over every other. Any failure (another spelling, a link the
    // kernel will not follow, nothing there) is for the lookup to decide.
    std::string exact;
    for (const std::string& component : path.components)
        exact = joined(exact, component);
    const int fd =
        open_beneath(mount->root_fd.get(), exact, flags, LinksBeneath::follow_inside, way_);
    if (fd >= 0)
        return admit(fd);
    return open_by_index(*mount, path.components, flags);
}

HostOpen HostDrives::open_by_index(Mount& mount, const std::vector<std::string>& components,
                                   int flags) {
    const int root = mount.root_fd.get();
    std::string folder; // from the root, free of links
    struct stat status {};
    ++counters_.stats;
    if (::fstat(root, &status) != 0)
        return refused(error::PATH_NOT_FOUND);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const bool is_file = i + 1 == components.size();
        const auto name = find_in_folder(mount, folder, status, components[i]);
        if (!name)
            return refused(is_file ? error::FILE_NOT_FOUND : error::PATH_NOT_FOUND);
        const std::string entry = joined(folder, *name);
        if (is_file) {
            int fd = open_beneath(root, entry, flags, LinksBeneath::refuse, way_);
            if (fd < 0 && errno == ELOOP) {
                // A link whose target lies outside the folder is there but may not be
                // followed: the server denies access rather than pretend the name is not there.
                const auto target = link_target_inside(mount, entry);
                if (!target)
                    return refused(error::ACCESS_DENIED);
                fd = open_beneath(root, *target, flags, LinksBeneath::refuse, way_);
            }
            if (fd < 0)
                return refused(dos_error_of_errno(errno));
            return admit(fd);
        }
        ++counters_.stats;
        if (::fstatat(root, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return refused(error::PATH_NOT_FOUND);
        if (S_ISLNK(status.st_mode)) {
            const auto target = link_target_inside(mount, entry);
            if (!target)
                return refused(error::ACCESS_DENIED);
            ++counters_.stats;
            const char* at = target->empty() ? "." : target->c_str();
            if (::fstatat(root, at, &status, AT_SYMLINK_NOFOLLOW) != 0)
                return refused(error::PATH_NOT_FOUND);
            folder = *target;
        } else {
            folder = entry;
        }
        if (!S_ISDIR(status.st_mode))
            return refused(error::PATH_NOT_FOUND);
    }
    return refused(error::FILE_NOT_FOUND);
}

wire::Result<std::string, HostDrives::Unfound>
HostDrives::find_in_folder(Mount& mount, const std::string& folder, const struct stat& status,
                           const std::string& dos_name) {
    if (mount.folders.size() >= MAX_FOLDER_INDEXES && !mount.folders.contains(folder))
        mount.folders.clear();
    FolderIndex& index = mount.folders[folder];
    bool scanned = false;
    if (!index.current_for(status)) {
        if (!scan_folder(mount, folder, index))
            return Unfound::folder_unreadable;
        scanned = true;
    }
    auto name = index.host_name(dos_name);
    // "Not there" is only ever said of the folder as it is now.
    if (!name && !scanned && scan_folder(mount, folder, index))
        name = index.host_name(dos_name);
    if (!name)
        return Unfound::not_there;
    return *name;
}

bool HostDrives::scan_folder(Mount& mount, const std::string& folder, FolderIndex& index) {
    ++counters_.stats;
    const int fd = open_beneath(mount.root_fd.get(), folder, O_RDONLY | O_DIRECTORY,
                                LinksBeneath::refuse, way_);
    return fd >= 0 && index.scan(fd);
}

wire::Result<std::string, HostDrives::LinkRefused>
HostDrives::link_target_inside(const Mount& mount, const std::string& entry) {
    ++counters_.stats;
    std::error_code ec;
    const fs::path real = fs::canonical(mount.root / entry, ec);
    if (ec)
        return LinkRefused::unresolved;
    if (!starts_with(real, mount.root))
        return LinkRefused::outside;
    const fs::path inside = real.lexically_relative(mount.root);
    return inside == "." ? std::string() : inside.string();
}

HostOpen HostDrives::admit(int fd) {
    ++counters_.stats;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // DOS opens no directory through a handle call, and a mail drive serves files only:
        // a device or a FIFO would hand a reader whatever its other end chose to send.
        ::close(fd);
        return refused(error::ACCESS_DENIED);
    }
    return HostOpen{fd, error::NONE};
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
