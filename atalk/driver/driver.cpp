#include "atalk/driver/driver.h"

#include "machine/hex.h"
#include "machine/vectors.h"

namespace atalk::driver {

namespace {

constexpr char SIGNATURE[] = "AppleTalk";
constexpr std::uint16_t SIGNATURE_BYTES = 9;
constexpr std::uint16_t SIGNATURE_DISTANCE = 16; // before the entry, in its segment

// Parameter block fields.
constexpr std::uint16_t STATUS = 2;
constexpr std::uint16_t COMPLETION = 4;
constexpr std::uint16_t TIMER_UNITS = 12;
constexpr std::uint16_t BUFFER = 14; // command 3's buffer; command 7's timer block
constexpr std::uint16_t BUFFER_BYTES = 18;

// What command 3 puts in its buffer: this network (0, in wire order), the node, the router.
constexpr std::uint16_t NETWORK_INFO_BYTES = 4;

pc::FarAddress far_at(machine::Machine& m, pc::FarAddress at) {
    const std::uint32_t value = m.memory().read32(at);
    return pc::FarAddress{static_cast<std::uint16_t>(value >> 16),
                          static_cast<std::uint16_t>(value)};
}

std::string command_text(std::uint16_t command) {
    return machine::hex4(command);
}

} // namespace

AtalkDriver::AtalkDriver(machine::Machine& machine, dos::Dos& dos, const DriverSettings& settings)
    : machine_(machine), dos_(dos), settings_(settings) {
    if (!settings_.vector)
        return;
    // A driver loaded at boot: its memory is the system's, as DOS keeps it for drivers.
    const dos::ArenaResult block = dos_.allocate(PARAGRAPHS, dos::Mcb::OWNER_DOS);
    if (block.error != 0)
        return;
    segment_ = block.segment;
    machine::Memory& memory = machine_.memory();
    memory.write_block(
        pc::FarAddress{segment_, static_cast<std::uint16_t>(ENTRY_OFFSET - SIGNATURE_DISTANCE)}
            .linear(),
        SIGNATURE, SIGNATURE_BYTES);
    machine_.bind_host(
        pc::FarAddress{segment_, ENTRY_OFFSET}, [this] { return entry(); }, "AppleTalk driver");
    machine_.bind_host(
        pc::FarAddress{segment_, TIMER_HOOK_OFFSET}, [this] { return timer_hook(); },
        "AppleTalk driver");
    machine_.set_vector(*settings_.vector, pc::FarAddress{segment_, ENTRY_OFFSET});
    previous_timer_ = machine_.vector(machine::vectors::TIMER);
    machine_.set_vector(machine::vectors::TIMER, pc::FarAddress{segment_, TIMER_HOOK_OFFSET});
}

std::uint64_t AtalkDriver::timer_unit_cycles() const {
    return machine::PIT_INPUT_HZ / TIMER_UNITS_PER_SECOND;
}

pc::Return AtalkDriver::entry() {
    pc::Registers& r = machine_.registers();
    const pc::Registers caller = r;
    const pc::FarAddress block{r.ds, r.bx};
    serve(block);
    r = caller; // every result is in the block
    return pc::Return::normal;
}

void AtalkDriver::set_status(pc::FarAddress block, std::int16_t status) {
    machine_.memory().write16(block.plus(STATUS), static_cast<std::uint16_t>(status));
}

void AtalkDriver::serve(pc::FarAddress block) {
    machine::Memory& memory = machine_.memory();
    const std::uint16_t command = memory.read16(block);
    switch (command) {
    case COMMAND_NETWORK_INFO: {
        if (settings_.network_info_status == STATUS_NOT_PROCESSED)
            break; // the caller's preset stays: not processed
        if (settings_.network_info_status == STATUS_NOT_INITIALISED && !initialised_) {
            set_status(block, STATUS_NOT_INITIALISED);
            break;
        }
        const pc::FarAddress buffer = far_at(machine_, block.plus(BUFFER));
        const std::uint16_t room = memory.read16(block.plus(BUFFER_BYTES));
        for (std::uint16_t i = 0; i < NETWORK_INFO_BYTES && i < room; ++i)
            memory.write8(buffer.plus(i), 0);
        set_status(block, settings_.network_info_status == STATUS_NOT_INITIALISED
                              ? STATUS_OK
                              : settings_.network_info_status);
        break;
    }
    case COMMAND_INITIALISE:
        initialised_ = settings_.initialise_status == STATUS_OK;
        set_status(block, settings_.initialise_status);
        break;
    case COMMAND_TIMER:
        start_timer(block);
        break;
    case COMMAND_CANCEL_TIMER:
        cancel_timer(block);
        break;
    default:
        break; // not served: the status stays as the caller set it
    }
    trace_command(block, command);
}

void AtalkDriver::start_timer(pc::FarAddress block) {
    if (settings_.refuse_timer) {
        set_status(block, STATUS_REFUSED);
        return;
    }
    if (timers_.count(block.linear()) != 0) {
        machine_.faults().report("AppleTalk driver: parameter block " + machine::far_text(block) +
                                 " issued again while the driver still holds it (an armed "
                                 "timer)");
        set_status(block, STATUS_BLOCK_HELD);
        return;
    }
    const std::uint16_t units = machine_.memory().read16(block.plus(TIMER_UNITS));
    const std::uint64_t due =
        machine_.now() + units * machine::PIT_INPUT_HZ / TIMER_UNITS_PER_SECOND;
    timers_[block.linear()] = Completion{block, due};
    set_status(block, STATUS_OK);
}

void AtalkDriver::cancel_timer(pc::FarAddress block) {
    if (settings_.refuse_cancel) {
        set_status(block, STATUS_REFUSED);
        return;
    }
    const pc::FarAddress timer = far_at(machine_, block.plus(BUFFER));
    // Whatever was due for it goes too: no call-back follows a cancel.
    if (timers_.erase(timer.linear()) == 0) {
        set_status(block, STATUS_NOT_ARMED);
        return;
    }
    set_status(block, STATUS_OK);
}

pc::Return AtalkDriver::timer_hook() {
    // The chain first: the BIOS counts the tick and sends the end of interrupt, so that the
    // call-backs run with the timer free to tick on.
    machine_.call_as_interrupt(previous_timer_);
    deliver_due();
    return pc::Return::normal;
}

void AtalkDriver::deliver_due() {
    if (in_call_back_)
        return; // one call-back at a time: the one running now is followed by the others
    for (;;) {
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due_cycles <= machine_.now() &&
                (due == timers_.end() || it->second.due_cycles < due->second.due_cycles))
                due = it;
        if (due == timers_.end())
            return;
        const pc::FarAddress block = due->second.block;
        timers_.erase(due); // released before the call: the routine may issue it again
        call_back(block);
    }
}

void AtalkDriver::call_back(pc::FarAddress block) {
    const pc::FarAddress routine = far_at(machine_, block.plus(COMPLETION));
    if (routine.segment == 0 && routine.offset == 0)
        return; // no completion routine
    machine_.trace().emit("driver", {{"callback", "completion"},
                                     {"block", machine::far_text(block)},
                                     {"routine", machine::far_text(routine)},
                                     {"why", "timer"}});
    if (!machine_.is_bound(routine)) {
        machine_.faults().report("AppleTalk driver: the completion routine of block " +
                                 machine::far_text(block) + " points at nothing (" +
                                 machine::far_text(routine) + ")");
        return;
    }
    pc::Registers& r = machine_.registers();
    const pc::Registers interrupted = r;
    r.ds = block.segment;
    in_call_back_ = true;
    machine_.enable_interrupts(); // a call-back may take seconds: the clock must tick on
    machine_.call_far(routine);
    machine_.disable_interrupts();
    in_call_back_ = false;
    r = interrupted;
}

void AtalkDriver::trace_command(pc::FarAddress block, std::uint16_t command) {
    if (!machine_.trace().active())
        return;
    machine_.trace().emit(
        "driver",
        {{"command", command_text(command)},
         {"block", machine::far_text(block)},
         {"status", static_cast<std::int16_t>(machine_.memory().read16(block.plus(STATUS)))}});
}

} // namespace atalk::driver
