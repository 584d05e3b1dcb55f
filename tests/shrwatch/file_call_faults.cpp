#include "file_call_faults.h"

#include <algorithm>

namespace shrwatch_test {

using test_support::Rig;

namespace {

std::uint16_t caller_flags(machine::Machine& m) {
    const pc::Registers& r = m.registers();
    return m.memory().read16(pc::FarAddress{r.ss, static_cast<std::uint16_t>(r.sp + 4)});
}

} // namespace

pc::Return pass_on_to_dos(machine::Machine& m, pc::FarAddress previous) {
    const std::uint16_t flags = caller_flags(m);
    m.call_as_interrupt(previous);
    pc::Registers& r = m.registers();
    r.flags = static_cast<std::uint16_t>((flags & ~pc::FLAG_CARRY) | (r.flags & pc::FLAG_CARRY));
    return pc::Return::keep_flags;
}

FileCallFaults::FileCallFaults(Rig& rig, pc::FarAddress at) : rig_(rig) {
    machine::Machine& m = rig.machine();
    previous_ = m.vector(0x21);
    m.bind_host(
        at, [this] { return on_int21(); }, "network shell");
    m.set_vector(0x21, at);
}

void FileCallFaults::fail_nth(int nth, std::uint16_t error,
                              std::initializer_list<std::uint8_t> functions) {
    functions_.assign(functions.begin(), functions.end());
    nth_ = nth;
    error_ = error;
    counted_ = 0;
}

pc::Return FileCallFaults::on_int21() {
    machine::Machine& m = rig_.machine();
    pc::Registers& r = m.registers();
    dos::Dos& dos = rig_.ws().dos();
    const bool watched =
        dos.program_name(dos.current_psp()) == "SHRWATCH" &&
        std::find(functions_.begin(), functions_.end(), r.ah()) != functions_.end();
    if (watched && ++counted_ == nth_) {
        // Back to the caller with its own flags and the carry set, as DOS returns an error.
        r.flags = static_cast<std::uint16_t>(caller_flags(m) | pc::FLAG_CARRY);
        r.ax = error_;
        return pc::Return::keep_flags;
    }
    return pass_on_to_dos(m, previous_);
}

} // namespace shrwatch_test
