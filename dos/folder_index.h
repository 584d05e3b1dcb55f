// The DOS names of one host folder's entries, kept between lookups so that a name spelt in
// another case than DOS spells it is found without listing the folder at every open. The
// index is read again when the folder's modification or change time moves, and the caller
// reads it again before it answers that a name is not there.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

namespace dos {

// Of two host names with the same DOS name, whether `candidate` is the one DOS finds rather
// than `current`: the one spelt exactly as DOS spells it, else the first in byte order, so the
// choice never depends on the order in which the host lists a folder.
bool better_host_name(const std::string& candidate, const std::string& current,
                      const std::string& dos_name);

class FolderIndex {
public:
    // Lists the folder open for reading at `fd` (the index takes the descriptor and closes
    // it); false, with the index empty, when it cannot be read.
    bool scan(int fd);

    // Whether the index still tells what the folder holds, `status` being the folder's stat
    // now: the same folder with the same modification and change times. A folder modified
    // within a second before its scan is never taken as unchanged, since a file system whose
    // clock is coarse can give a later change the same times.
    bool current_for(const struct stat& status) const;

    // The host entry DOS finds under `dos_name`, if the folder had one when it was read.
    std::optional<std::string> host_name(const std::string& dos_name) const;

    std::size_t scans() const { return scans_; }

private:
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& other) const;
    };
    static Stamp stamp_of(const struct stat& status);

    std::unordered_map<std::string, std::string> names_; // DOS name to host name
    Stamp stamp_;
    bool trusted_ = false;
    std::size_t scans_ = 0;
};

} // namespace dos
