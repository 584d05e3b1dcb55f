// Reads a fuzz input as a sequence of choices and byte strings, never past its end: past the
// end every number reads 0 and every string is empty, so any input is a whole, valid plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return at_ == size_; }

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint16_t word() {
        const std::uint16_t high = byte();
        return static_cast<std::uint16_t>(high << 8 | byte());
    }

    // Up to `count` bytes, fewer where the input ends.
    std::vector<std::uint8_t> bytes(std::size_t count) {
        const std::size_t n = count < size_ - at_ ? count : size_ - at_;
        std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }

    // A string led by its length in two bytes, the length taken modulo `limit + 1`.
    std::vector<std::uint8_t> counted(std::size_t limit) {
        return bytes(static_cast<std::size_t>(word()) % (limit + 1));
    }

    std::vector<std::uint8_t> rest() { return bytes(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace fuzz
