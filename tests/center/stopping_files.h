// A file layer for the mailbox store that passes every call on to the host's files and keeps
// what a disk would still hold after a power loss: what each flush made to last, and any choice
// of the calls since that no flush covers. It can stop the store after any call, as the host
// going down would.
#pragma once

#include "center/host_file.h"
#include "tests/support/temp_drive.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace center_test {

using test_support::Bytes;

// Thrown out of the store by the call after which the layer stops it.
struct HostStopped {};

// The files under a drive folder by their paths relative to it; nullopt for a file not there.
using DiskState = std::map<std::filesystem::path, std::optional<Bytes>>;

class StoppingFiles final : public center::FileLayer {
public:
    // `files` are the files the test looks at (relative to `root`): what they hold now is taken
    // to be on the disk already.
    StoppingFiles(std::filesystem::path root, std::vector<std::filesystem::path> files);

    // Stops the store after its call number `call` (1 for the first); 0 lets every call run.
    void stop_after(std::size_t call) { stop_after_ = call; }
    std::size_t calls() const { return log_.size(); }

    // Every state that the files may be in after a power loss now.
    std::vector<DiskState> states_after_power_loss() const;

    void write_at(const std::filesystem::path& file, std::uint64_t offset,
                  std::span<const std::uint8_t> bytes) override;
    void create_file(const std::filesystem::path& file,
                     std::span<const std::uint8_t> bytes) override;
    void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove_file(const std::filesystem::path& file) override;
    void flush_file(const std::filesystem::path& file) override;
    void flush_directory(const std::filesystem::path& dir) override;

private:
    enum class Kind { write, create, replace, remove, flush };
    struct Call {
        Kind kind;
        std::filesystem::path file; // relative to the root
        std::filesystem::path to;   // a rename's new name
        std::uint64_t offset = 0;
        Bytes bytes;
        bool data_lasts = false; // its file was flushed after it (writes, creates)
        bool name_lasts = false; // its directory was flushed after it (creates, renames)
        bool lasts() const;
    };

    std::filesystem::path relative(const std::filesystem::path& file) const;
    void done(Call call);

    std::filesystem::path root_;
    DiskState flushed_at_start_;
    std::vector<Call> log_;
    std::size_t stop_after_ = 0;
};

// Writes the state into the drive folder `root` (whose files it names are replaced or removed).
void lay_out(const DiskState& state, const std::filesystem::path& root);

} // namespace center_test
