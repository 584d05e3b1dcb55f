#include "dos/folder_index.h"

#include "dos/dos_path.h"

#include <dirent.h>
#include <unistd.h>

namespace dos {

namespace {

// How long after a change the times of a folder are not trusted to show the next one.
constexpr time_t UNSETTLED_SECONDS = 1;

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool settled_before(const timespec& change, const timespec& scan) {
    return change.tv_sec + UNSETTLED_SECONDS < scan.tv_sec;
}

} // namespace

bool better_host_name(const std::string& candidate, const std::string& current,
                      const std::string& dos_name) {
    if (current == dos_name)
        return false;
    return candidate == dos_name || candidate < current;
}

bool FolderIndex::Stamp::operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && same_time(modified, other.modified) &&
           same_time(changed, other.changed);
}

FolderIndex::Stamp FolderIndex::stamp_of(const struct stat& status) {
    return Stamp{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim};
}

bool FolderIndex::scan(int fd) {
    ++scans_;
    names_.clear();
    trusted_ = false;
    struct stat status {};
    // The times are taken before the entries are read, so a change made while they are read
    // shows as a newer time at the next lookup.
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return false;
    }
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return false;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string host(entry->d_name);
        const auto dos_name = dos_name_of_host_entry(host);
        if (!dos_name)
            continue;
        auto [at, inserted] = names_.try_emplace(*dos_name, host);
        if (!inserted && better_host_name(host, at->second, *dos_name))
            at->second = host;
    }
    ::closedir(folder);
    stamp_ = stamp_of(status);
    // Every change to the entries moves both times; only the modification time can be set
    // back (as a copy that keeps times does), which moves the change time instead.
    trusted_ = settled_before(status.st_mtim, now);
    return true;
}

bool FolderIndex::current_for(const struct stat& status) const {
    return trusted_ && stamp_ == stamp_of(status);
}

std::optional<std::string> FolderIndex::host_name(const std::string& dos_name) const {
    const auto at = names_.find(dos_name);
    if (at == names_.end())
        return std::nullopt;
    return at->second;
}

} // namespace dos
