// The program the user works in, as a scripted stand-in: it draws a full text screen, waits for
// keys through DOS (so DOS sits in its console wait with InDOS set, issuing INT 28h), idles
// calling INT 28h itself with InDOS at 0, computes without DOS, holds DOS busy in a long call
// and uses the disk through INT 13h. It runs in the shell's context, as the program the shell
// started last.
//
// It is also the witness of the resident programs (see witness.h): everything they must leave
// alone is checked whenever they hand the CPU back to it. When DOS ends it (Ctrl-C answered by
// the shell's INT 23h handler, "Abort" answered to a critical error), it stops the work it was
// doing and goes on as the shell would at its prompt: waiting for keys through DOS.
//
// Work for it comes as actions at moments of virtual time. While it waits for a key, an action
// that falls due arrives as a key of its own (a function key its menu would map), so the wait
// ends the way it would on a PC.
#pragma once

#include "dos/dos.h"
#include "foreground/witness.h"
#include "machine/virtual_pc.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace foreground {

class ForegroundProgram {
public:
    ForegroundProgram(machine::VirtualPc& pc, dos::Dos& dos);

    // A full screen: a menu bar on the top row with varied characters and attributes, a
    // document below it, a status line at the bottom.
    void draw_screen();

    // Reads one key through DOS function 08h; an extended key comes back as 0x100 + its scan
    // code.
    std::uint16_t wait_for_key();
    // Busy without DOS, interrupts enabled.
    void compute(std::uint64_t cycles);
    // Idle the way many programs are while the user reads the screen: between looks at the
    // keyboard through the BIOS they call INT 28h themselves, with InDOS at 0, four times a
    // tick. Whoever hooks INT 28h must hand every register back.
    void idle(std::uint64_t cycles);
    // Inside one long DOS call.
    void hold_dos_busy(std::uint64_t cycles);
    // Disk reads through INT 13h until the time is up.
    void use_disk(std::uint64_t cycles);
    // Opens a file through DOS, reads it through in 512-byte pieces and closes it: how a
    // critical error meets the foreground. The bytes read, or -1 when a call failed.
    long read_file(const std::string& dos_path);

    // Runs `action` in the foreground at `at_cycles` (or as soon after as the foreground gets
    // control back).
    void at(std::uint64_t at_cycles, std::function<void()> action);
    // Types keys for the foreground to read at a moment.
    void type_at(std::uint64_t at_cycles, const std::string& text);

    // The session: waits for keys and does what falls due, until the clock reaches
    // `end_cycles` or stop() is called.
    void run_until(std::uint64_t end_cycles);
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // Keys typed into the document, as the foreground has read them.
    const std::string& typed() const { return typed_; }
    // Whether DOS has ended the program, and why.
    std::optional<dos::EndCause> ended() const { return ended_; }

private:
    // INT 21h with the registers set, checked by the witness for what the call must keep:
    // everything but AX and the carry, and the zero flag where `zero_flag_returned`.
    pc::Registers& call_dos(const char* what, bool zero_flag_returned = false);
    void note_end();
    void do_due_actions();
    void show_typed_key(std::uint8_t key);

    machine::VirtualPc& pc_;
    dos::Dos& dos_;
    std::deque<std::function<void()>> due_;
    std::string typed_;
    bool stopped_ = false;
    int typing_column_ = 0;
    std::optional<dos::EndCause> ended_;
    Witness witness_;
};

} // namespace foreground
