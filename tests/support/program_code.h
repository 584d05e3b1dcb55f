// Program code for tests that run it in the virtual PC: far routines bound in a code segment of
// their own, with their data in a data segment of their own that they reach as a resident program
// does (near_data), so that every access they make goes through pc::Platform.
#pragma once

#include "machine/machine.h"

#include <cstdint>

namespace test_support {

constexpr std::uint16_t CODE_SEGMENT = 0x2000;
constexpr std::uint16_t DATA_SEGMENT = 0x2100;

constexpr pc::FarAddress routine_at(std::uint16_t offset) {
    return pc::FarAddress{CODE_SEGMENT, offset};
}

// The program's data as its routines see it.
template <class Data> Data& data_of(pc::Platform& p) {
    return *static_cast<Data*>(p.near_data(DATA_SEGMENT));
}

// The same bytes as the test sees them.
template <class Data> Data& data_of(machine::Machine& m) {
    return *reinterpret_cast<Data*>(m.memory().host_pointer(DATA_SEGMENT << 4));
}

// Binds a routine and enters it by a far call, as the program's own code would be entered.
inline void call_routine(machine::Machine& m, std::uint16_t offset, pc::FarRoutine routine) {
    m.bind(routine_at(offset), routine, "test");
    m.call_far(routine_at(offset));
}

// Binds a routine and puts it on a vector; gives the vector's previous handler.
inline pc::FarAddress hook_vector(machine::Machine& m, std::uint8_t number, std::uint16_t offset,
                                  pc::FarRoutine routine) {
    pc::FarAddress previous = m.vector(number);
    m.bind(routine_at(offset), routine, "test");
    m.set_vector(number, routine_at(offset));
    return previous;
}

// Keeps the processor busy for about `cycles` PIT cycles: one port read costs one cycle.
inline void stay_busy(pc::Platform& p, std::uint32_t cycles) {
    for (std::uint32_t i = 0; i < cycles; ++i)
        p.in8(0x61);
}

} // namespace test_support
