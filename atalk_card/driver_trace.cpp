/*
 * Rebuilds what a driver is doing purely from interrupt and far-call events, the registers and the
 * parameter blocks. A command is stacked on entry and judged on return, when its status decides
 * whether its block joins the held ones or a listener is added or dropped. Far calls out of the
 * driver's segment are then matched against that state: first a second phase that is due, then a
 * listener, else a completion. This bookkeeping runs even when no trace is kept, because the check
 * of the driver's stores reads the same tables.
 */
#include "atalk_card/driver_trace.h"

#include "atalk_card/driver.h"
#include "atalk_card/parameter_block.h"
#include "machine/hex.h"

#include <algorithm>

namespace atalk_card {

namespace {

// The offset is the low word and the segment the high one: 0x12340010 in memory gives 1234:0010.
pc::FarAddress far_at(const machine::Memory& memory, pc::FarAddress at) {
    const std::uint32_t value = memory.read32(at);
    return pc::FarAddress{static_cast<std::uint16_t>(value >> 16),
                          static_cast<std::uint16_t>(value)};
}

} // namespace

// The driver's segment is read from the vector once, here, so a vector changed later is not
// followed.
DriverTrace::DriverTrace(machine::Machine& machine, std::uint8_t vector)
    : machine_(machine), vector_(vector), driver_cs_(machine.vector(vector).segment) {
    machine_.set_call_watch(this);
}

DriverTrace::~DriverTrace() {
    machine_.set_call_watch(nullptr);
}

void DriverTrace::interrupt_entered(std::uint8_t vector) {
    if (vector != vector_)
        return;
    const pc::Registers& r = machine_.registers();
    const pc::FarAddress block{r.ds, r.bx};
    const std::uint16_t command = machine_.memory().read16(block);
    // A stack, since a call-back may issue a command while another is still being served. The
    // buffers are named at entry, before the driver can store into them.
    issuing_.push_back(
        Issued{block, command, CallerBuffers::of_command(machine_.memory(), block, command, r.cs)});
}

void DriverTrace::interrupt_returned(std::uint8_t vector) {
    if (vector != vector_ || issuing_.empty())
        return;
    const Issued issued = issuing_.back();
    issuing_.pop_back();
    command_returned(issued);
}

void DriverTrace::command_returned(const Issued& issued) {
    using namespace block_field;
    const machine::Memory& memory = machine_.memory();
    const auto status = static_cast<std::int16_t>(memory.read16(issued.block.plus(STATUS)));
    const std::uint32_t linear = issued.block.linear();
    // Blocks are compared by linear address, as 1234:0010 and 1235:0000 are the same block,
    // 0x12350. One already held is not added twice.
    const auto held = std::find_if(held_.begin(), held_.end(),
                                   [&](const Held& h) { return h.block.linear() == linear; });
    if ((issued.command & ASYNC_FLAG) != 0 && status == STATUS_OK && held == held_.end())
        held_.push_back(Held{issued.block, issued.named});
    if (issued.command == COMMAND_CANCEL_TIMER && status == STATUS_OK) {
        // The cancel's own block points to the timer's block, which gets no completion any more
        // and so leaves the table.
        const std::uint32_t timer = far_at(memory, issued.block.plus(BUFFER)).linear();
        std::erase_if(held_, [&](const Held& h) { return h.block.linear() == timer; });
    }
    if (issued.command == COMMAND_OPEN_SOCKET && status == STATUS_OK)
        listeners_[memory.read8(issued.block.plus(SOCKET))] =
            far_at(memory, issued.block.plus(LISTENER));
    if (issued.command == COMMAND_CLOSE_SOCKET && status == STATUS_OK)
        listeners_.erase(memory.read8(issued.block.plus(SOCKET)));
    // Made only for a trace someone keeps: a command is served in host nanoseconds.
    if (!machine_.trace().active())
        return;
    machine_.trace().emit("driver", {{"command", machine::hex4(issued.command)},
                                     {"block", machine::far_text(issued.block)},
                                     {"status", status}});
}

std::vector<DriverTrace::Held>::iterator DriverTrace::held_block(std::uint16_t segment,
                                                                 pc::FarAddress routine) {
    const machine::Memory& memory = machine_.memory();
    // The completion pointer is read from the block now rather than remembered from the issue, so
    // a routine changed in between still matches.
    return std::find_if(held_.begin(), held_.end(), [&](const Held& h) {
        return h.block.segment == segment &&
               far_at(memory, h.block.plus(block_field::COMPLETION)) == routine;
    });
}

bool DriverTrace::named_by_callers(std::uint32_t first, std::uint32_t end) const {
    // The linear address becomes a segment with an offset below 16: 0x12345 gives 1234:0005. The
    // length is cut to 16 bits, so a range must stay under 64 KB.
    const pc::FarAddress at{static_cast<std::uint16_t>(first >> 4),
                            static_cast<std::uint16_t>(first & 0x0F)};
    const auto bytes = static_cast<std::uint16_t>(end - first);
    if (listener_answer_ && listener_answer_->holds(at, bytes))
        return true;
    for (const Issued& issued : issuing_)
        if (issued.named.holds(at, bytes))
            return true;
    for (const Held& held : held_)
        if (held.named.holds(at, bytes))
            return true;
    return false;
}

void DriverTrace::far_call_entered(pc::FarAddress routine, std::uint16_t caller_cs) {
    if (caller_cs != driver_cs_ || routine.segment == driver_cs_)
        return;
    const pc::Registers& r = machine_.registers();
    listener_answer_.reset(); // copied by now
    // Tested before the listeners and completions, and only for the very next call-back; any other
    // routine clears the expectation.
    if (second_phase_due_ && routine == second_phase_) {
        second_phase_due_ = false;
        running_.push_back(Running{CallBack::second_phase, routine, 0, 0});
        return;
    }
    second_phase_due_ = false;
    for (const auto& [socket, listener] : listeners_)
        if (listener == routine) {
            running_.push_back(Running{CallBack::listener, routine, socket, r.cx});
            return;
        }
    running_.push_back(Running{CallBack::completion, routine, 0, 0});
    const auto held = held_block(r.ds, routine);
    const bool traced = machine_.trace().active();
    machine::Trace::Json event;
    if (traced)
        event = {{"callback", "completion"}, {"routine", machine::far_text(routine)}};
    if (held != held_.end()) {
        // The driver has let go of the block: the routine may issue it again.
        if (traced) {
            event["block"] = machine::far_text(held->block);
            event["command"] = machine::hex4(machine_.memory().read16(held->block));
        }
        // Erased before the routine runs: if it issues the block again, command_returned must not
        // find the old entry, or the new buffers would not be recorded. The event's fields are
        // read first, since erasing ends the iterator.
        held_.erase(held);
    }
    if (traced)
        machine_.trace().emit("driver", std::move(event));
}

void DriverTrace::far_call_returned(pc::FarAddress routine, std::uint16_t caller_cs) {
    // Only a return that matches the innermost running call-back counts.
    if (caller_cs != driver_cs_ || routine.segment == driver_cs_ || running_.empty() ||
        !(running_.back().routine == routine))
        return;
    const Running call = running_.back();
    running_.pop_back();
    if (call.kind != CallBack::listener) {
        done();
        return;
    }
    // The first phase answers with the buffer (DS:BX), its room (CX) and the second phase
    // (ES:DX); with no room the datagram is refused and no second phase follows.
    const pc::Registers& r = machine_.registers();
    if (r.cx != 0) {
        second_phase_ = pc::FarAddress{r.es, r.dx};
        second_phase_due_ = true;
        listener_answer_ =
            CallerBuffers::of_listener_answer(pc::FarAddress{r.ds, r.bx}, r.cx, routine.segment);
    }
    if (machine_.trace().active()) {
        machine::Trace::Json event = {{"callback", "listener"},
                                      {"socket", call.socket},
                                      {"length", call.length},
                                      {"room", r.cx}};
        // A datagram of 100 bytes answered with room for 64 is marked truncated.
        if (r.cx == 0)
            event["refused"] = true;
        else if (r.cx < call.length)
            event["truncated"] = true;
        machine_.trace().emit("driver", std::move(event));
    }
    // An accepted datagram is reported to the observer only after its second phase, so each is
    // reported once.
    if (r.cx == 0)
        done();
}

void DriverTrace::done() {
    if (call_back_done_)
        call_back_done_();
}

} // namespace atalk_card
