/*
 * Each call goes to the host first and then into a log, where later flushes mark which earlier
 * calls are sure to last. The power loss is worked out from that log alone: the calls no flush
 * covers are taken or dropped in every combination and replayed over the bytes read at
 * construction. A test can then lay each resulting state out in a drive folder. Paths are logged
 * relative to the root, so a state can be laid out under another one.
 */
#include "tests/center/stopping_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace center_test {

using test_support::Bytes;
using test_support::file_bytes;

using test_support::write_file;

namespace fs = std::filesystem;

StoppingFiles::StoppingFiles(fs::path root, std::vector<fs::path> files) : root_(std::move(root)) {
    // A file that is absent now is still entered, as nullopt, so lay_out removes it where a state
    // lacks it.
    for (const fs::path& file : files) {
        const fs::path host = root_ / file;
        flushed_at_start_[file] = fs::exists(host) ? std::optional(file_bytes(host)) : std::nullopt;
    }
}

// A write needs only its file's data flushed, a rename or removal only the directory, a create
// both. A flush counts as lasting so that it never doubles the number of choices.
bool StoppingFiles::Call::lasts() const {
    switch (kind) {
    case Kind::write:
        return data_lasts;
    case Kind::create:
        return data_lasts && name_lasts;
    case Kind::replace:
    case Kind::remove:
        return name_lasts;
    case Kind::flush:
        return true;
    }
    return false;
}

fs::path StoppingFiles::relative(const fs::path& file) const {
    return file.lexically_relative(root_);
}

void StoppingFiles::done(Call call) {
    log_.push_back(std::move(call));
    // The host has already carried the call out when this throws. The size is at least 1 here, so
    // a stop_after_ of 0 never matches.
    if (log_.size() == stop_after_) {
        throw HostStopped{};
    }
}

void StoppingFiles::write_at(const fs::path& file, std::uint64_t offset,
                             std::span<const std::uint8_t> bytes) {
    center::host_files().write_at(file, offset, bytes);
    done({Kind::write, relative(file), {}, offset, Bytes(bytes.begin(), bytes.end())});
}

void StoppingFiles::create_file(const fs::path& file, std::span<const std::uint8_t> bytes) {
    center::host_files().create_file(file, bytes);
    done({Kind::create, relative(file), {}, 0, Bytes(bytes.begin(), bytes.end())});
}

void StoppingFiles::replace_file(const fs::path& from, const fs::path& to) {
    center::host_files().replace_file(from, to);
    done({Kind::replace, relative(from), relative(to), 0, {}});
}

void StoppingFiles::remove_file(const fs::path& file) {
    center::host_files().remove_file(file);
    done({Kind::remove, relative(file), {}, 0, {}});
}

void StoppingFiles::flush_file(const fs::path& file) {
    center::host_files().flush_file(file);
    const fs::path name = relative(file);
    // The marks are set before done, which may throw on this very flush.
    for (Call& call : log_) {
        if ((call.kind == Kind::write || call.kind == Kind::create) && call.file == name) {
            call.data_lasts = true;
        }
    }
    done({Kind::flush, name, {}, 0, {}});
}

void StoppingFiles::flush_directory(const fs::path& dir) {
    center::host_files().flush_directory(dir);
    const fs::path name = relative(dir);
    for (Call& call : log_) {
        // A rename is settled by flushing the directory of its new name.
        const fs::path& named = call.kind == Kind::replace ? call.to : call.file;
        if (call.kind != Kind::write && named.parent_path() == name) {
            call.name_lasts = true;
        }
    }
    done({Kind::flush, name, {}, 0, {}});
}

std::vector<DiskState> StoppingFiles::states_after_power_loss() const {
    std::vector<std::size_t> open; // the calls that may or may not have reached the disk
    for (std::size_t i = 0; i < log_.size(); ++i) {
        if (!log_[i].lasts()) {
            open.push_back(i);
        }
    }
    EXPECT_LE(open.size(), 12u) << "too many calls left to chance to try every choice";
    std::vector<DiskState> states;
    for (std::size_t choice = 0;
         choice < (std::size_t{1} << std::min<std::size_t>(open.size(), 12)); ++choice) {
        DiskState state = flushed_at_start_;
        for (std::size_t i = 0, o = 0; i < log_.size(); ++i) {
            const Call& call = log_[i];
            if (o < open.size() && open[o] == i) {
                const bool taken = (choice >> o & 1) != 0;
                ++o;
                if (!taken) {
                    continue;
                }
            }
            switch (call.kind) {
            case Kind::write: {
                std::optional<Bytes>& file = state[call.file];
                if (!file) {
                    break; // its file never reached the disk
                }
                const auto end = static_cast<std::size_t>(call.offset) + call.bytes.size();
                // Grows the file but never cuts it: 4 bytes at offset 8 of a 10-byte file make 12,
                // and a gap before the offset reads as zeros.
                file->resize(std::max(file->size(), end), 0);
                std::copy(call.bytes.begin(), call.bytes.end(),
                          file->begin() + static_cast<std::ptrdiff_t>(call.offset));
                break;
            }
            case Kind::create:
                state[call.file] = call.bytes;
                break;
            case Kind::replace:
                // If the source's create was dropped and it was not there before, its absence is
                // carried over to the new name.
                state[call.to] = state[call.file];
                state[call.file] = std::nullopt;
                break;
            case Kind::remove:
                state[call.file] = std::nullopt;
                break;
            case Kind::flush:
                break;
            }
        }
        states.push_back(std::move(state));
    }
    return states;
}

void lay_out(const DiskState& state, const fs::path& root) {
    for (const auto& [file, bytes] : state) {
        const fs::path host = root / file;
        if (bytes) {
            fs::create_directories(host.parent_path());
            write_file(host, *bytes);
        } else {
            // Removing a file that is not there is no error.
            fs::remove(host);
        }
    }
}

} // namespace center_test
