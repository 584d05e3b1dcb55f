// Opening a path below a folder the host already holds open, such that neither the path nor a
// symbolic link on it leads out of that folder. Where the kernel resolves paths confined to a
// folder (openat2 with RESOLVE_BENEATH) that is one system call whatever the depth; else the
// path is walked one component at a time with no link followed.
#pragma once

#include <cstdint>
#include <string_view>

namespace dos {

enum class BeneathWay : std::uint8_t {
    kernel,     // openat2, RESOLVE_BENEATH
    components, // openat per component, O_NOFOLLOW
};

enum class LinksBeneath : std::uint8_t {
    // Links that stay below the folder may be followed. Only the kernel way can tell where a
    // link leads without leaving the folder, so the component way refuses every link: a
    // caller that must follow links inside decides on a refusal itself.
    follow_inside,
    refuse,
};

// The kernel's way where it has it (asked once per process), else the component way.
BeneathWay best_beneath_way();

// `relative` is host names joined by '/' ("MAILBOX/USER0001.MBX"), or empty for the folder
// itself; it holds no "." or ".." (the component way refuses them, the kernel way keeps them
// inside the folder). `flags` are open(2) flags. The result is a
// descriptor or -1 with errno set: ELOOP or ENOTDIR where a refused link stood, EXDEV where
// the kernel saw the path leave the folder.
int open_beneath(int folder_fd, std::string_view relative, int flags, LinksBeneath links,
                 BeneathWay way);

} // namespace dos
