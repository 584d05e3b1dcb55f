// Host folders and file bytes for the mailbox store's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh host folder standing for a drive, removed with everything in it afterwards.
class TempDrive {
public:
    TempDrive();
    ~TempDrive();
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// The whole file; empty (and a test failure) when it cannot be read.
Bytes file_bytes(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const Bytes& bytes);

// `count` bytes from `offset`, fewer where the bytes end.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t count);

// The bytes of an ASCII text, for comparing with file contents.
Bytes ascii(std::string_view text);

} // namespace test_support
