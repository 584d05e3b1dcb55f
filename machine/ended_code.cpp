// Code that runs on after DOS ended its program. On a PC the call that ends a program never
// returns, so whatever a program does after it (an unload hook written after the call that
// makes it resident) never happens there; here the routine's host code would go on, and the
// machine stops it at its first step.
#include "machine/machine.h"

namespace machine {

void Machine::mark_code_ended(int base_depth, int from_depth, std::string what) {
    ended_base_depth_ = base_depth;
    ended_from_depth_ = from_depth;
    ended_what_ = std::move(what);
    code_end_unwound_ = false;
    // While code is marked as ended, every spend looks at who spends.
    clock_.set_every_move_watched(from_depth != 0);
}

void Machine::forget_code_ended() {
    ended_base_depth_ = 0;
    ended_from_depth_ = 0;
    ended_what_.clear();
    code_end_unwound_ = false;
    clock_.set_every_move_watched(false);
}

void Machine::halt_code_after_end() {
    faults_.report(ended_what_);
    ended_base_depth_ = 0;
    ended_from_depth_ = 0;
    code_end_unwound_ = true;
    clock_.set_every_move_watched(false);
    throw MachineHalt("code ran on after DOS ended its program");
}

} // namespace machine
