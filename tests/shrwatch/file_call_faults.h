// Another program hooked into INT 21h in front of DOS, as a network shell sits there: it passes
// every call on, and can make one chosen file call of SHRWATCH's fail the way a server that
// stops answering fails it, before DOS sees the call.
#pragma once

#include "tests/support/shrwatch_rig.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace shrwatch_test {

using test_support::Rig;

// Passes the INT 21h call being served on to `previous` and hands the caller back its own flags
// with the carry of the outcome, as a hook that patches the carry into the flags on its stack
// and returns by IRET does.
pc::Return pass_on_to_dos(machine::Machine& m, pc::FarAddress previous);

class FileCallFaults {
public:
    // Open, read and seek: the calls that can fail on a network drive.
    static constexpr std::initializer_list<std::uint8_t> FILE_CALLS = {0x3D, 0x3F, 0x42};

    explicit FileCallFaults(Rig& rig, pc::FarAddress at = pc::FarAddress{0xD200, 0x0010});
    FileCallFaults(const FileCallFaults&) = delete;
    FileCallFaults& operator=(const FileCallFaults&) = delete;

    // From now on, SHRWATCH's `nth` call (counted from 1) to one of `functions` fails with
    // `error` in AX and the carry set.
    void fail_nth(int nth, std::uint16_t error,
                  std::initializer_list<std::uint8_t> functions = FILE_CALLS);
    // SHRWATCH's calls to those functions since the last fail_nth, the failed one included.
    int counted() const { return counted_; }

private:
    pc::Return on_int21();

    Rig& rig_;
    pc::FarAddress previous_;
    std::vector<std::uint8_t> functions_;
    int nth_ = 0;
    int counted_ = 0;
    std::uint16_t error_ = 0;
};

} // namespace shrwatch_test
