// The AppleTalk driver in the virtual PC, as a resident DOS driver: its memory comes from DOS
// at boot, its entry sits at a settable software interrupt with the 9 bytes "AppleTalk" 16
// bytes before it, and it serves commands from parameter blocks in the caller's memory.
// Asynchronous commands return at once; their completion routine is read from the block when
// the command completes and called by a far call with DS = the block's segment, after the
// driver has let go of the block, so that the routine may issue it again. Completions come
// from the driver's own hook of the PC timer, with interrupts enabled, and one at a time:
// what falls due while a call-back runs waits until it has returned.
//
// Served now: 3 (network information), 1 (initialise), 0x8005 (timer, in units of 1/4 s on
// the PIT's clock) and 7 (cancel a timer). Sockets, DDP and NBP come with the network.
#pragma once

#include "atalk/driver/driver_status.h"
#include "dos/dos.h"
#include "machine/machine.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace atalk::driver {

constexpr std::uint16_t COMMAND_INITIALISE = 0x0001;
constexpr std::uint16_t COMMAND_NETWORK_INFO = 0x0003;
constexpr std::uint16_t COMMAND_TIMER = 0x8005;
constexpr std::uint16_t COMMAND_CANCEL_TIMER = 0x0007;
constexpr std::uint16_t ASYNC_FLAG = 0x8000;
constexpr std::uint64_t TIMER_UNITS_PER_SECOND = 4;

struct DriverSettings {
    // The software interrupt of the entry; std::nullopt: no driver is loaded at all.
    std::optional<std::uint8_t> vector = std::uint8_t{0x5C};
    // What command 3 answers: STATUS_OK, STATUS_NOT_PROCESSED (the field left alone) or
    // STATUS_NOT_INITIALISED (command 1 then decides, with `initialise_status`).
    std::int16_t network_info_status = STATUS_OK;
    std::int16_t initialise_status = STATUS_OK;
    bool refuse_timer = false;
    bool refuse_cancel = false;
};

class AtalkDriver {
public:
    static constexpr std::uint16_t ENTRY_OFFSET = 0x0020;
    static constexpr std::uint16_t TIMER_HOOK_OFFSET = 0x0030;
    static constexpr std::uint16_t PARAGRAPHS = 0x0010;

    // Loads the driver: call it after DOS has booted and before any program that uses it.
    AtalkDriver(machine::Machine& machine, dos::Dos& dos, const DriverSettings& settings);
    AtalkDriver(const AtalkDriver&) = delete;
    AtalkDriver& operator=(const AtalkDriver&) = delete;

    bool loaded() const { return segment_ != 0; }
    std::uint16_t segment() const { return segment_; }
    std::uint64_t timer_unit_cycles() const;

private:
    struct Completion {
        pc::FarAddress block;
        std::uint64_t due_cycles = 0;
    };
    pc::Return entry();
    pc::Return timer_hook();
    void serve(pc::FarAddress block);
    void start_timer(pc::FarAddress block);
    void cancel_timer(pc::FarAddress block);
    void set_status(pc::FarAddress block, std::int16_t status);
    // Calls what fell due, one call-back at a time.
    void deliver_due();
    void call_back(pc::FarAddress block);
    void trace_command(pc::FarAddress block, std::uint16_t command);

    machine::Machine& machine_;
    dos::Dos& dos_;
    DriverSettings settings_;
    std::uint16_t segment_ = 0;
    pc::FarAddress previous_timer_;
    bool initialised_ = false;
    bool in_call_back_ = false;
    // Armed timers by block, in the order they fall due.
    std::map<std::uint32_t, Completion> timers_;
};

} // namespace atalk::driver
