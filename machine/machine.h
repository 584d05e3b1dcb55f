// The virtual PC's core: the address space, the register file, far routines bound at far
// addresses, interrupt delivery through the vector table, the virtual clock with its event
// queue, the port bus and the fault detectors. Devices and BIOS services plug into it; the
// resident programs see it only as a pc::Platform.
#pragma once

#include "machine/call_watch.h"
#include "machine/faults.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/trace.h"
#include "pc/platform.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace machine {

// Thrown when the machine cannot go on (a runaway nesting of routines, a loop that waits with
// interrupts disabled for something that can never come, the hard time limit of a run). It
// unwinds to whoever started the run; the fault has been reported before.
class MachineHalt : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A device that answers a range of I/O ports.
class PortDevice {
public:
    // The answer to a read only changes when the port is written.
    static constexpr std::uint64_t ONLY_WHEN_WRITTEN = ~0ull;

    virtual std::uint8_t read_port(std::uint16_t port) = 0;
    virtual void write_port(std::uint16_t port, std::uint8_t value) = 0;
    // The first cycle after `now` at which a read of `port` may answer otherwise than a read
    // at `now`, with no write in between; `now` itself when that cannot be told. A loop that
    // re-reads the port is skipped ahead to it.
    virtual std::uint64_t next_change(std::uint16_t port, std::uint64_t now) {
        static_cast<void>(port);
        return now;
    }

    // The answers of a port that follow the clock alone, as a pattern that repeats every
    // `period` cycles from cycle 0: the period is cut into `count` parts, part i ending (in
    // cycles from the start of the period) at ends[i] and answering values[i]; the ends rise
    // and the last one is the period. At every cycle, read_port gives the answer of the part
    // that holds it and next_change the part's end, whatever has been written to any port.
    struct ClockedAnswers {
        std::uint64_t period = 0;
        std::uint32_t count = 0;
        const std::uint32_t* ends = nullptr;
        const std::uint8_t* values = nullptr;
    };
    // The pattern of `port`, the same for as long as the device is on the bus; nullptr when
    // the port's answers follow anything else. The machine answers reads of such a port from
    // the pattern without calling read_port.
    virtual const ClockedAnswers* clocked_answers(std::uint16_t port) const {
        static_cast<void>(port);
        return nullptr;
    }

protected:
    ~PortDevice() = default;
};

// Sees each hardware interrupt taken while no routine runs, that is while the foreground's own
// code has the CPU, right before it is delivered and right after it has returned.
class InterruptWitness {
public:
    virtual void before_interrupt(int irq) = 0;
    virtual void after_interrupt(int irq) = 0;

protected:
    ~InterruptWitness() = default;
};

// Decides what program code may do to memory; DOS supplies it, since it knows who owns which
// block. Each answer is nullptr when the access is allowed, else a short reason.
class MemoryGuard {
public:
    // Changes whenever the guard's picture of memory changes; an answer that found nothing
    // wrong may be kept until then.
    std::uint64_t generation() const { return *generation_; }

    // A store by code running in segment `cs` at `linear`.
    virtual const char* store_refused(std::uint16_t cs, std::uint32_t linear) = 0;
    // Code in `cs` taking `segment` as its own near data (all of it, as far as it is known).
    virtual const char* near_data_refused(std::uint16_t cs, std::uint16_t segment) = 0;
    // A push of the word at `target` onto the stack whose top is at `top` (SS:SP before).
    virtual const char* push_refused(std::uint32_t top, std::uint32_t target) = 0;
    // The linear range around `top` in which pushes are allowed for as long as the generation
    // stays, once push_refused has found nothing wrong there.
    virtual void stack_window(std::uint32_t top, std::uint32_t& first, std::uint32_t& end) = 0;

protected:
    ~MemoryGuard() = default;
    void set_generation_source(const std::uint64_t* source) { generation_ = source; }

private:
    static constexpr std::uint64_t NEVER_CHANGES = 0;
    const std::uint64_t* generation_ = &NEVER_CHANGES;
};

// Costs, in PIT input cycles (one cycle is 4 clocks of a 4.77 MHz 8088, about one memory
// access on its bus).
constexpr std::uint32_t ACCESS_CYCLES = 1;

class Machine final : public pc::Platform {
public:
    // Far routines nested deeper than this are a runaway: the machine halts.
    static constexpr int MAX_ROUTINE_DEPTH = 200;
    using HostRoutine = std::function<pc::Return()>;

    Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- the parts ---------------------------------------------------------------------
    Memory& memory() { return memory_; }
    Pic& pic() { return pic_; }
    Pit& pit() { return pit_; }
    Trace& trace() { return trace_; }
    FaultLog& faults() { return faults_; }

    // --- far routines ------------------------------------------------------------------
    void bind(pc::FarAddress at, pc::FarRoutine routine, std::string owner);
    void bind_host(pc::FarAddress at, HostRoutine routine, std::string owner);
    void unbind_range(std::uint32_t first_linear, std::uint32_t end_linear);
    bool is_bound(pc::FarAddress at) const;

    pc::FarAddress vector(std::uint8_t number) const;
    void set_vector(std::uint8_t number, pc::FarAddress handler);

    // --- time ----------------------------------------------------------------------------
    std::uint64_t now() const { return now_; }
    std::uint64_t ticks_since_boot() const { return ticks_; }
    Moment moment() const { return Moment{now_, ticks_}; }
    double now_ms() const { return static_cast<double>(now_) * 1000.0 / PIT_INPUT_HZ; }
    static std::uint64_t ms_to_cycles(double ms) {
        return static_cast<std::uint64_t>(ms * PIT_INPUT_HZ / 1000.0 + 0.5);
    }
    static constexpr std::uint64_t TICK_CYCLES = 65536;

    // Time spent by code: the clock moves, due events fire, and while interrupts are enabled
    // pending interrupts are taken. Inline: every access spends, and most find nothing due.
    void spend(std::uint64_t cycles) {
        const std::uint64_t target = now_ + cycles;
        if (target < quiet_until_) [[likely]] {
            now_ = target; // before the next event and within the hard limit: nothing to check
            watch_interrupt_flag();
            interrupt_window();
            return;
        }
        spend_through_events(target);
    }
    // Idle (HLT): the clock jumps to the next event, which fires, and interrupts are taken.
    void wait_for_next_event();
    // Idle until the clock reaches `cycles`.
    void run_until(std::uint64_t cycles);
    void run_for(std::uint64_t cycles) { run_until(now_ + cycles); }
    // An event at a moment of virtual time: a network delivery, a scripted action.
    void schedule(std::uint64_t at_cycles, std::function<void()> action);
    // Called at every timer tick, right as IRQ0 is raised.
    void add_tick_listener(std::function<void()> listener) {
        tick_listeners_.push_back(std::move(listener));
    }
    // Called before the clock moves on to a later moment, with that moment. A gate that ties
    // virtual time to the host's clock waits there, and may schedule events between now and
    // that moment (a frame that came from the host's network meanwhile), which then come
    // first. None: the clock jumps.
    void set_time_gate(std::function<void(std::uint64_t to_cycles)> gate) {
        time_gate_ = std::move(gate);
        refresh_quiet_until();
    }
    // A run that goes past this moment stops with MachineHalt (0: no limit).
    void set_hard_limit(std::uint64_t cycles) {
        hard_limit_ = cycles;
        refresh_quiet_until();
    }

    // --- ports ---------------------------------------------------------------------------
    void add_port_device(std::uint16_t first, std::uint16_t last, PortDevice* device);
    std::uint8_t port_read(std::uint16_t port);
    void port_write(std::uint16_t port, std::uint8_t value);

    // --- fault detectors -------------------------------------------------------------------
    void set_memory_guard(MemoryGuard* guard) {
        guard_ = guard;
        // Another guard's generations are not this one's.
        for (StoreAllowed& allowed : stores_allowed_)
            allowed = StoreAllowed{};
    }
    void set_interrupt_witness(InterruptWitness* witness) { witness_ = witness; }
    // Sees every software interrupt and far call (nullptr: none).
    void set_call_watch(CallWatch* watch) { call_watch_ = watch; }
    // What the guard says of a store that a service makes for code in `cs` into that code's
    // memory (a driver filling a program's buffer): nullptr when allowed or no guard is set.
    const char* store_refused_for(std::uint16_t cs, std::uint32_t linear) {
        return guard_ != nullptr ? guard_->store_refused(cs, linear) : nullptr;
    }
    // Sees every store that program code makes in [first, last] (linear), before it lands:
    // the text adapter uses it to tell a CGA write made while the display is drawing.
    using WriteWatch = std::function<void(std::uint32_t linear)>;
    void add_write_watch(std::uint32_t first, std::uint32_t last, WriteWatch watch) {
        write_watches_.push_back(WatchedRange{first, last, std::move(watch)});
    }
    // Nesting depth of stand-in services, so that detectors can tell who is running.
    int routine_depth() const { return depth_; }
    // The far routines running now, outermost first: DOS asks whether a resident program's
    // routine is among them.
    struct RunningRoutines {
        const pc::FarAddress* first;
        const pc::FarAddress* last;
        const pc::FarAddress* begin() const { return first; }
        const pc::FarAddress* end() const { return last; }
    };
    RunningRoutines running_routines() const { return {running_, running_ + depth_}; }
    // DOS does not return to a program that asked it to end (31h, 4Ch): the routines running
    // deeper than `base_depth`, up to `from_depth` (the one that made the call), are not to
    // run on. Their next access, port read or write, interrupt or far call is reported with
    // `what` and unwinds with MachineHalt; code_end_unwound() then tells that it did.
    void mark_code_ended(int base_depth, int from_depth, std::string what);
    void forget_code_ended();
    bool code_end_unwound() const { return code_end_unwound_; }

    // --- pc::Platform ----------------------------------------------------------------------
    std::uint8_t peek8(pc::FarAddress at) override;
    std::uint16_t peek16(pc::FarAddress at) override;
    std::uint32_t peek32(pc::FarAddress at) override;
    void poke8(pc::FarAddress at, std::uint8_t value) override;
    void poke16(pc::FarAddress at, std::uint16_t value) override;
    void poke32(pc::FarAddress at, std::uint32_t value) override;
    void* near_data(std::uint16_t segment) override;
    // Not inlined anywhere, so that the address it returns to is the reading instruction's.
    [[gnu::noinline]] std::uint8_t in8(std::uint16_t port) override;
    void out8(std::uint16_t port, std::uint8_t value) override;
    void disable_interrupts() override;
    void enable_interrupts() override;
    pc::Registers& registers() override { return cpu_; }
    // Inline: every interrupt pushes and pops its frame. The common case first, a stack the
    // guard has found good since its last change.
    void push(std::uint16_t value) override {
        const auto sp = static_cast<std::uint16_t>(cpu_.sp - 2);
        const std::uint32_t at = pc::FarAddress{cpu_.ss, sp}.linear();
        if (cpu_.sp >= 2 &&
            (guard_ == nullptr || (guard_->generation() == stack_ok_generation_ &&
                                   at >= stack_ok_first_ && at + 2 <= stack_ok_end_))) {
            cpu_.sp = sp;
            memory_.write16(at, value);
            return;
        }
        push_checked(value);
    }
    std::uint16_t pop() override {
        const std::uint16_t value = memory_.read16(pc::FarAddress{cpu_.ss, cpu_.sp});
        cpu_.sp = static_cast<std::uint16_t>(cpu_.sp + 2);
        return value;
    }
    void interrupt(std::uint8_t vector) override;
    void call_as_interrupt(pc::FarAddress handler) override;
    void call_far(pc::FarAddress routine) override;
    // CALL FAR to a program's entry: its return is not checked for balance, since a program
    // that ends through DOS never returns to its caller on a PC.
    void call_entry(pc::FarAddress routine);

    bool interrupts_enabled() const { return (cpu_.flags & pc::FLAG_INTERRUPT) != 0; }
    // Takes pending hardware interrupts if interrupts are enabled (an interrupt window).
    // Inline: every access is one, and almost always no line is requesting.
    void interrupt_window() {
        if (interrupts_enabled() && pic_.requesting())
            take_pending_interrupts();
    }

private:
    struct Binding {
        pc::FarAddress at;
        pc::FarRoutine routine = nullptr;
        HostRoutine host;
        std::string owner;
    };
    struct Event {
        std::uint64_t at;
        std::uint64_t sequence;
        std::function<void()> action;
        bool operator>(const Event& other) const {
            return at != other.at ? at > other.at : sequence > other.sequence;
        }
    };

    // Where an interrupt pushed its frame, and what for: the return must find SS:SP there.
    struct Frame {
        std::uint16_t ss = 0;
        std::uint16_t sp = 0;
    };
    pc::Return run_routine(pc::FarAddress target);
    // Bound from a program image (a pc::FarRoutine), not a stand-in's host routine.
    bool is_program_routine(pc::FarAddress at) const;
    Frame push_interrupt_frame();
    // Pops what the routine's return pops: the frame a far call or interrupt pushed, checked
    // for balance first.
    void pop_frame(const Frame& frame, pc::Return how, bool with_flags, pc::FarAddress handler);
    [[gnu::cold, gnu::noinline]] void report_unbalanced_frame(const Frame& frame, bool with_flags,
                                                              pc::FarAddress handler);
    void call_through_frame(pc::FarAddress handler);
    void enter_interrupt(pc::FarAddress handler, bool hardware_line, int irq);
    void take_pending_interrupts();
    void deliver_hardware_interrupt(int irq);
    void raise_timer_request();
    void note_still_access();
    [[gnu::noinline]] void push_checked(std::uint16_t value);
    [[noreturn]] void halt_hopeless_wait();
    // When the port can next answer otherwise, as far as its device can tell.
    std::uint64_t port_next_change(std::uint16_t port);
    void skip_port_rereads(std::uint16_t port);
    void skip_to_port_change(std::uint64_t change);
    [[gnu::noinline]] std::uint8_t in8_the_long_way(std::uint16_t port, bool polling);
    // A read of a port that no device answers: a loop that keeps reading it waits for what
    // never comes.
    [[gnu::cold, gnu::noinline]] void watch_unanswered_reads(std::uint16_t port);
    [[gnu::noinline]] std::uint8_t skip_and_read(std::uint16_t port);
    // A read of `port` now that the held answer does not give: from the port's clocked
    // answers when it has them (and they are held from then on), else from its device.
    std::uint8_t read_port_and_hold(std::uint16_t port);
    // Moves the held part of the clocked answers on to the one that holds `cycles`.
    void follow_clocked_answers(std::uint64_t cycles);
    // The part of the clocked answers after the one held, which begins where it ends.
    struct ClockedPart {
        std::uint32_t part;
        std::uint64_t period_start;
        std::uint64_t until;
    };
    ClockedPart next_clocked_part() const {
        std::uint32_t part = held_part_ + 1;
        std::uint64_t period_start = held_period_start_;
        if (part == held_answers_->count) {
            part = 0;
            period_start += held_answers_->period;
        }
        return ClockedPart{part, period_start, period_start + held_answers_->ends[part]};
    }
    void hold_next_part(const ClockedPart& next) {
        held_from_ = held_until_;
        held_until_ = next.until;
        held_part_ = next.part;
        held_period_start_ = next.period_start;
        held_value_ = held_answers_->values[next.part];
    }
    // The same, inline for the commonest cases: still in the part, or in the next one.
    void step_clocked_answers(std::uint64_t cycles) {
        if (cycles < held_until_ && cycles >= held_from_)
            return;
        const ClockedPart next = next_clocked_part();
        if (cycles >= held_until_ && cycles < next.until) {
            hold_next_part(next);
            return;
        }
        follow_clocked_answers(cycles);
    }
    // Whether a read that spends up to `at` may go the short way: no interrupt is to be taken
    // and no report of interrupts left off is to be made by then.
    bool no_interrupt_work_by(std::uint64_t at) const {
        if (interrupts_enabled())
            return !pic_.requesting();
        return interrupts_off_tracked_ &&
               (interrupts_off_reported_ || at - interrupts_off_since_ <= TICK_CYCLES);
    }
    PortDevice* device_of(std::uint16_t port);
    void forget_held_answer() { held_port_ = NO_PORT; }
    void spend_through_events(std::uint64_t target);
    void advance_to(std::uint64_t target);
    void fire_next_event();
    std::uint64_t next_event_time() const {
        std::uint64_t next = next_tick_at_;
        if (!events_.empty() && events_.top().at < next)
            next = events_.top().at;
        return next;
    }
    // After anything that moves the next event, the time gate or the hard limit.
    void refresh_quiet_until() {
        // While code is marked as ended, every spend looks at who spends.
        std::uint64_t until = time_gate_ || ended_from_depth_ != 0 ? 0 : next_event_time();
        if (hard_limit_ != 0 && hard_limit_ < until)
            until = hard_limit_ + 1;
        quiet_until_ = until;
    }
    void before_read(std::uint32_t linear, std::uint8_t size);
    void before_write(std::uint32_t linear);
    [[gnu::noinline]] void check_store(std::uint32_t linear);
    // Inline: every access watches; the common case is interrupts enabled.
    void watch_interrupt_flag() {
        if (interrupts_enabled()) [[likely]] {
            interrupts_off_tracked_ = false;
            return;
        }
        if (!interrupts_off_tracked_) {
            interrupts_off_tracked_ = true;
            interrupts_off_reported_ = false;
            interrupts_off_since_ = now_;
            return;
        }
        if (!interrupts_off_reported_ && now_ - interrupts_off_since_ > TICK_CYCLES)
            report_interrupts_off();
    }
    [[gnu::cold, gnu::noinline]] void report_interrupts_off();
    void check_code_ended() {
        if (ended_from_depth_ != 0 && depth_ > ended_base_depth_ && depth_ <= ended_from_depth_)
            [[unlikely]]
            halt_code_after_end();
    }
    [[noreturn, gnu::cold, gnu::noinline]] void halt_code_after_end();
    void check_hard_limit();

    Memory memory_;
    pc::Registers cpu_;
    std::uint16_t ip_ = 0;
    Trace trace_;
    FaultLog faults_{trace_};
    Pic pic_;
    Pit pit_;

    std::unordered_map<std::uint32_t, Binding> bindings_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> port_ranges_;
    std::vector<PortDevice*> port_devices_;

    std::uint64_t now_ = 0;
    std::uint64_t ticks_ = 0;
    std::uint64_t next_tick_at_ = TICK_CYCLES;
    // spend() may move the clock up to (not including) this cycle without looking further: the
    // next event, one past the hard limit, or 0 while a time gate is set.
    std::uint64_t quiet_until_ = TICK_CYCLES;
    std::uint64_t hard_limit_ = 0;
    std::uint64_t event_sequence_ = 0;
    std::priority_queue<Event, std::vector<Event>, std::greater<>> events_;
    std::vector<std::function<void()>> tick_listeners_;
    std::function<void(std::uint64_t)> time_gate_;

    int depth_ = 0;
    pc::FarAddress running_[MAX_ROUTINE_DEPTH];
    MemoryGuard* guard_ = nullptr;
    InterruptWitness* witness_ = nullptr;
    CallWatch* call_watch_ = nullptr;
    // A lost timer request is reported once until a request is taken again.
    bool lost_tick_reported_ = false;
    // Accesses made since the clock last moved; code that keeps making them without ever
    // spending time would hang the host.
    std::uint64_t still_accesses_ = 0;
    std::uint64_t still_since_ = 0;
    // The guard's last answers that found nothing wrong, kept for as long as its picture.
    std::uint64_t stack_ok_generation_ = ~0ull;
    std::uint32_t stack_ok_first_ = 0;
    std::uint32_t stack_ok_end_ = 0;
    std::uint64_t near_ok_generation_ = ~0ull;
    std::uint16_t near_ok_cs_ = 0;
    std::uint16_t near_ok_segment_ = 0;
    // Stores the guard let through, by address: from code in `cs` at `linear`, while its
    // generation stays.
    struct StoreAllowed {
        std::uint64_t generation = ~0ull;
        std::uint32_t linear = 0xFFFFFFFFu;
        std::uint16_t cs = 0;
    };
    static constexpr std::uint32_t STORES_ALLOWED_KEPT = 128;
    StoreAllowed stores_allowed_[STORES_ALLOWED_KEPT];
    struct WatchedRange {
        std::uint32_t first, last;
        WriteWatch watch;
    };
    std::vector<WatchedRange> write_watches_;

    // Skip-ahead: a read of the same location as the read before it, with no store anywhere
    // in between, can only see a change after the next event.
    std::uint32_t last_read_linear_ = 0xFFFFFFFFu;
    std::uint8_t last_read_size_ = 0;
    std::uint64_t last_read_generation_ = 0;
    // Skips to the next event in a row that changed nothing in memory.
    std::uint32_t fruitless_skips_ = 0;
    std::uint32_t unchanged_rereads_ = 0;
    // The same for a port read again with no other access in between, and the same answer.
    static constexpr std::uint32_t NO_PORT = 0xFFFFFFFFu;
    std::uint32_t last_in_port_ = NO_PORT;
    std::uint8_t last_in_value_ = 0;
    std::uint32_t unchanged_port_reads_ = 0;
    // Where the last port read was made from: the code that the read returned to.
    const void* last_in_site_ = nullptr;
    // The last port read that has clocked answers, and the part of its pattern that the
    // clock was in then: [held_from_, held_until_), part held_part_ of the period that began
    // at held_period_start_, answering held_value_.
    std::uint32_t held_port_ = NO_PORT;
    std::uint8_t held_value_ = 0;
    std::uint64_t held_from_ = 0;
    std::uint64_t held_until_ = 0;
    const PortDevice::ClockedAnswers* held_answers_ = nullptr;
    std::uint32_t held_part_ = 0;
    std::uint64_t held_period_start_ = 0;
    // The last port looked up on the bus and its device (nullptr: none).
    std::uint32_t last_device_port_ = NO_PORT;
    PortDevice* last_device_ = nullptr;

    // Code that DOS has ended (mark_code_ended); 0: none.
    int ended_base_depth_ = 0;
    int ended_from_depth_ = 0;
    std::string ended_what_;
    bool code_end_unwound_ = false;

    // Reads of a port that no device answers, made from one place with no read of such a
    // port from elsewhere in between: how many, since when.
    std::uint32_t unanswered_port_ = NO_PORT;
    const void* unanswered_site_ = nullptr;
    std::uint64_t unanswered_since_ = 0;
    std::uint64_t unanswered_reads_ = 0;

    // Interrupts disabled for longer than a tick.
    bool interrupts_off_tracked_ = false;
    bool interrupts_off_reported_ = false;
    std::uint64_t interrupts_off_since_ = 0;
};

} // namespace machine
