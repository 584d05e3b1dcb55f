// The 1 MiB real-mode address space. Every component that another one reads or writes keeps it
// here at its real address: the vector table, the BIOS data area, DOS's arena and PSPs, text
// memory, the programs' code and data segments.
#pragma once

#include "pc/platform.h"

#include <cstdint>
#include <cstring>

namespace machine {

constexpr std::uint32_t ADDRESS_SPACE_BYTES = 0x100000;

class Memory {
public:
    Memory() { clear(); }
    void clear() { std::memset(bytes_, 0, sizeof bytes_); }

    std::uint8_t read8(std::uint32_t linear) const { return bytes_[wrap(linear)]; }
    std::uint16_t read16(std::uint32_t linear) const {
        const std::uint32_t at = wrap(linear);
        if (at + 1 < ADDRESS_SPACE_BYTES) // the common case: no wrap at the top of memory
            return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
        return static_cast<std::uint16_t>(read8(linear) | (read8(linear + 1) << 8));
    }
    std::uint32_t read32(std::uint32_t linear) const {
        return read16(linear) | (static_cast<std::uint32_t>(read16(linear + 2)) << 16);
    }
    void write8(std::uint32_t linear, std::uint8_t value) {
        bytes_[wrap(linear)] = value;
        ++write_generation_;
    }
    void write16(std::uint32_t linear, std::uint16_t value) {
        const std::uint32_t at = wrap(linear);
        if (at + 1 < ADDRESS_SPACE_BYTES) {
            bytes_[at] = static_cast<std::uint8_t>(value);
            bytes_[at + 1] = static_cast<std::uint8_t>(value >> 8);
            ++write_generation_;
            return;
        }
        write8(linear, static_cast<std::uint8_t>(value));
        write8(linear + 1, static_cast<std::uint8_t>(value >> 8));
    }
    void write32(std::uint32_t linear, std::uint32_t value) {
        write16(linear, static_cast<std::uint16_t>(value));
        write16(linear + 2, static_cast<std::uint16_t>(value >> 16));
    }

    std::uint8_t read8(pc::FarAddress at) const { return read8(at.linear()); }
    std::uint16_t read16(pc::FarAddress at) const { return read16(at.linear()); }
    std::uint32_t read32(pc::FarAddress at) const { return read32(at.linear()); }
    void write8(pc::FarAddress at, std::uint8_t v) { write8(at.linear(), v); }
    void write16(pc::FarAddress at, std::uint16_t v) { write16(at.linear(), v); }
    void write32(pc::FarAddress at, std::uint32_t v) { write32(at.linear(), v); }

    // Block copies for the stand-ins (DOS reads into a buffer, the loader fills a segment).
    void read_block(std::uint32_t linear, void* to, std::uint32_t count) const {
        auto* out = static_cast<std::uint8_t*>(to);
        for (std::uint32_t i = 0; i < count; ++i)
            out[i] = read8(linear + i);
    }
    void write_block(std::uint32_t linear, const void* from, std::uint32_t count) {
        const auto* in = static_cast<const std::uint8_t*>(from);
        for (std::uint32_t i = 0; i < count; ++i)
            bytes_[wrap(linear + i)] = in[i];
        ++write_generation_;
    }

    // Host view of a paragraph-aligned region, for a program's own near data. The caller keeps
    // within the region it owns; the address space does not wrap inside such a view.
    std::uint8_t* host_pointer(std::uint32_t linear) { return bytes_ + wrap(linear); }
    const std::uint8_t* host_pointer(std::uint32_t linear) const { return bytes_ + wrap(linear); }

    // Bumped by every store, so that a loop re-reading one location can tell that nothing
    // has changed since its last read.
    std::uint64_t write_generation() const { return write_generation_; }
    void note_external_write() { ++write_generation_; }

private:
    static constexpr std::uint32_t wrap(std::uint32_t linear) { return linear & 0xFFFFFu; }
    alignas(16) std::uint8_t bytes_[ADDRESS_SPACE_BYTES];
    std::uint64_t write_generation_ = 0;
};

} // namespace machine
