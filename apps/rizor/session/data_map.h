// TLKWATCH's published map of its data, as a debugger reads a map file: where its data segment
// lies from its PSP, and the offset and width of the fields rizor shows, the flag bytes, and
// the names of the session's states. rizor reads the program's memory through it and never
// includes the program's headers. The text has one entry a line:
//
//   data_paragraphs_after_psp 0x0070
//   field session_state 0x1234 2        name, offset in the data segment, width (1, 2 or 4)
//   flag baseline_taken 0x123C 1        a flag byte: nonzero = set
//   state 0 ST_STOPPED                  a value of session_state and its name
//
// `#` starts a comment anywhere on a line; blank lines are allowed. Numbers are decimal or
// 0x-hex.
#pragma once

#include "apps/tool/in_quotes.h"
#include "pc/platform.h"
#include "wire/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizor {

struct DataField {
    std::string name;
    std::uint16_t offset = 0;
    std::uint8_t width = 1; // bytes, little-endian
    friend bool operator==(const DataField&, const DataField&) = default;
};

struct DataMap {
    std::uint16_t data_paragraphs_after_psp = 0;
    std::vector<DataField> fields; // in the order written
    std::vector<DataField> flags;
    std::map<std::uint32_t, std::string> states;

    const DataField* field(std::string_view name) const;
    // The state's name, or its number when the map names none.
    std::string state_name(std::uint32_t value) const;
};

// Refuses a map with a bad line, as "line N: why", and one without its data segment line.
wire::Result<DataMap, std::string> parse_data_map(std::string_view text);

// A field's value (little-endian) in the memory of the program whose PSP is `psp`, read through
// anything that reads a byte at a far address, so that a reader spends no time of the PC's.
template <class Memory>
std::uint32_t read_field(const Memory& memory, const DataMap& map, std::uint16_t psp,
                         const DataField& field) {
    const pc::FarAddress at{static_cast<std::uint16_t>(psp + map.data_paragraphs_after_psp),
                            field.offset};
    std::uint32_t value = 0;
    for (std::uint8_t i = 0; i < field.width; ++i)
        value |= static_cast<std::uint32_t>(memory.read8(at.plus(i))) << (8 * i);
    return value;
}

} // namespace rizor
