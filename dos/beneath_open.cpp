#include "dos/beneath_open.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace dos {

namespace {

long openat2_call(int folder_fd, const char* path, int flags, std::uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = resolve;
    return ::syscall(SYS_openat2, folder_fd, path, &how, sizeof how);
}

int open_by_kernel(int folder_fd, std::string_view relative, int flags, LinksBeneath links) {
    // No magic links (/proc's): they jump anywhere whatever the path says.
    std::uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    if (links == LinksBeneath::refuse)
        resolve |= RESOLVE_NO_SYMLINKS;
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    return static_cast<int>(openat2_call(folder_fd, path.c_str(), flags, resolve));
}

// Closes a descriptor without losing the errno of the call that failed before it.
void close_keeping_errno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

int open_by_components(int folder_fd, std::string_view relative, int flags) {
    if (relative.empty())
        return ::openat(folder_fd, ".", flags);
    int current = folder_fd;
    for (;;) {
        const std::size_t slash = relative.find('/');
        const std::string name(relative.substr(0, slash));
        if (name.empty() || name == "." || name == "..") {
            if (current != folder_fd)
                ::close(current);
            errno = EXDEV;
            return -1;
        }
        const bool last = slash == std::string_view::npos;
        // A folder on the way is held only to be walked through (O_PATH); with O_NOFOLLOW a
        // link there is no directory and fails with ENOTDIR, and the last name with ELOOP.
        const int next =
            last ? ::openat(current, name.c_str(), flags | O_NOFOLLOW)
                 : ::openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (current != folder_fd)
            close_keeping_errno(current);
        if (next < 0 || last)
            return next;
        current = next;
        relative.remove_prefix(slash + 1);
    }
}

} // namespace

BeneathWay best_beneath_way() {
    // Kernels before 5.6 lack openat2, and some sandboxes refuse it: either way, ENOSYS or
    // EPERM on a plain open of the working folder.
    static const BeneathWay way = [] {
        const long fd = openat2_call(AT_FDCWD, ".", O_PATH | O_CLOEXEC, RESOLVE_BENEATH);
        if (fd < 0)
            return BeneathWay::components;
        ::close(static_cast<int>(fd));
        return BeneathWay::kernel;
    }();
    return way;
}

int open_beneath(int folder_fd, std::string_view relative, int flags, LinksBeneath links,
                 BeneathWay way) {
    flags |= O_CLOEXEC;
    if (way == BeneathWay::kernel)
        return open_by_kernel(folder_fd, relative, flags, links);
    return open_by_components(folder_fd, relative, flags);
}

} // namespace dos
