// A fresh folder under the host's temporary folder, removed with everything in it when the
// object goes: the mailbox tree of a run that was given no folder to mount.
#pragma once

#include <filesystem>
#include <string>

namespace rizor {

class TemporaryFolder {
public:
    // Throws SetupError when no folder can be made.
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace rizor
