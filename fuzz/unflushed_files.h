// The host's files without the flushes to the disk: a fuzz input is gone when it ends, so
// waiting for the disk would only cost time (a flush is what makes the store slow, 20 inputs a
// second). Every other call goes to the host's files as the store makes it.
#pragma once

#include "center/host_file.h"

namespace fuzz {

class UnflushedFiles final : public center::FileLayer {
public:
    void write_at(const std::filesystem::path& file, std::uint64_t offset,
                  std::span<const std::uint8_t> bytes) override {
        center::write_at(file, offset, bytes);
    }
    void create_file(const std::filesystem::path& file,
                     std::span<const std::uint8_t> bytes) override {
        center::create_file(file, bytes);
    }
    void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
        center::replace_file(from, to);
    }
    void remove_file(const std::filesystem::path& file) override { center::remove_file(file); }
    void flush_file(const std::filesystem::path&) override {}
    void flush_directory(const std::filesystem::path&) override {}
};

} // namespace fuzz
