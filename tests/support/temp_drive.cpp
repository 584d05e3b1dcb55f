/*
 * Gives tests a scratch folder on the host and the means to fill, read and compare files in it as
 * byte vectors. Failed host calls are reported through ADD_FAILURE, so the running test fails but
 * continues.
 */
#include "tests/support/temp_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

TempDrive::TempDrive() {
    std::string pattern = (std::filesystem::temp_directory_path() / "center-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the folder's name is known only after the
    // call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
    }
    root_ = pattern;
}

TempDrive::~TempDrive() {
    // The error_code form reports failure without throwing, which matters in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

Bytes file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << file;
        return {};
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        ADD_FAILURE() << "cannot write " << file;
    }
}

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
    if (offset >= bytes.size()) {
        return {};
    }
    auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    // Ten bytes, offset 8, count 5: min(5, 2) gives two.
    auto length = static_cast<std::ptrdiff_t>(std::min(count, bytes.size() - offset));
    return Bytes(first, first + length);
}

Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

} // namespace test_support
