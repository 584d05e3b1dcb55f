// The virtual PC's core: the address space, the register file, far routines bound at far
// addresses and their frames, interrupt delivery through the vector table, and the face the
// resident programs see (a pc::Platform). Its clock, its port bus and its watchdogs are parts
// of their own; devices and BIOS services plug into it.
#pragma once

#include "machine/call_watch.h"
#include "machine/clock.h"
#include "machine/faults.h"
#include "machine/halt.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/port_bus.h"
#include "machine/trace.h"
#include "machine/watchdogs.h"
#include "pc/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace machine {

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
    const Clock& clock() const { return clock_; }
    const PortBus& ports() const { return ports_; }
    const Watchdogs& watchdogs() const { return watchdogs_; }

    // --- far routines ------------------------------------------------------------------
    void bind(pc::FarAddress at, pc::FarRoutine routine, std::string owner);
    void bind_host(pc::FarAddress at, HostRoutine routine, std::string owner);
    void unbind_range(std::uint32_t first_linear, std::uint32_t end_linear);
    bool is_bound(pc::FarAddress at) const;

    pc::FarAddress vector(std::uint8_t number) const;
    void set_vector(std::uint8_t number, pc::FarAddress handler);

    // --- time ----------------------------------------------------------------------------
    std::uint64_t now() const { return clock_.now(); }
    std::uint64_t ticks_since_boot() const { return clock_.ticks_since_boot(); }
    Moment moment() const { return clock_.moment(); }
    double now_ms() const { return clock_.now_ms(); }
    static std::uint64_t ms_to_cycles(double ms) { return Clock::ms_to_cycles(ms); }
    static constexpr std::uint64_t TICK_CYCLES = Clock::TICK_CYCLES;

    // Time spent by code: the clock moves, due events fire, and while interrupts are enabled
    // pending interrupts are taken. Inline: every access spends, and most find nothing due.
    void spend(std::uint64_t cycles) {
        const std::uint64_t target = clock_.now() + cycles;
        if (clock_.quiet_before(target)) [[likely]] {
            clock_.move_quietly(target); // before the next event and within the hard limit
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
    void run_for(std::uint64_t cycles) { run_until(clock_.now() + cycles); }
    // An event at a moment of virtual time: a network delivery, a scripted action.
    void schedule(std::uint64_t at_cycles, std::function<void()> action) {
        clock_.schedule(at_cycles, std::move(action));
    }
    // Called at every timer tick, right as IRQ0 is raised.
    void add_tick_listener(std::function<void()> listener) {
        clock_.add_tick_listener(std::move(listener));
    }
    // Called before the clock moves on to a later moment, with that moment (Clock).
    void set_time_gate(std::function<void(std::uint64_t to_cycles)> gate) {
        clock_.set_time_gate(std::move(gate));
    }
    // A run that goes past this moment stops with MachineHalt (0: no limit).
    void set_hard_limit(std::uint64_t cycles) { clock_.set_hard_limit(cycles); }

    // --- ports ---------------------------------------------------------------------------
    void add_port_device(std::uint16_t first, std::uint16_t last, PortDevice* device) {
        ports_.add_device(first, last, device);
    }
    std::uint8_t port_read(std::uint16_t port) { return ports_.read(port); }
    void port_write(std::uint16_t port, std::uint8_t value) { ports_.write(port, value, cpu_.cs); }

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
    void note_still_access() {
        check_code_ended();
        watchdogs_.note_still_access(clock_.now());
    }
    [[gnu::noinline]] void push_checked(std::uint16_t value);
    void skip_to_port_change(std::uint64_t change);
    [[gnu::noinline]] std::uint8_t in8_the_long_way(std::uint16_t port, bool polling);
    [[gnu::noinline]] std::uint8_t skip_and_read(std::uint16_t port);
    // Whether a read that spends up to `at` may go the short way: no interrupt is to be taken
    // and no report of interrupts left off is to be made by then.
    bool no_interrupt_work_by(std::uint64_t at) const {
        if (interrupts_enabled())
            return !pic_.requesting();
        return watchdogs_.interrupts_off_quiet_until(at);
    }
    void spend_through_events(std::uint64_t target);
    void advance_to(std::uint64_t target) {
        check_code_ended();
        clock_.advance_to(target);
    }
    void before_read(std::uint32_t linear, std::uint8_t size);
    void before_write(std::uint32_t linear);
    [[gnu::noinline]] void check_store(std::uint32_t linear);
    void watch_interrupt_flag() {
        watchdogs_.watch_interrupt_flag(interrupts_enabled(), clock_.now());
    }
    void check_code_ended() {
        if (ended_from_depth_ != 0 && depth_ > ended_base_depth_ && depth_ <= ended_from_depth_)
            [[unlikely]]
            halt_code_after_end();
    }
    [[noreturn, gnu::cold, gnu::noinline]] void halt_code_after_end();

    Memory memory_;
    pc::Registers cpu_;
    std::uint16_t ip_ = 0;
    Trace trace_;
    FaultLog faults_{trace_};
    Pic pic_;
    Pit pit_;
    Clock clock_{pit_};
    PortBus ports_{pic_, pit_, clock_, faults_};
    Watchdogs watchdogs_{faults_};

    std::unordered_map<std::uint32_t, Binding> bindings_;

    int depth_ = 0;
    pc::FarAddress running_[MAX_ROUTINE_DEPTH];
    MemoryGuard* guard_ = nullptr;
    InterruptWitness* witness_ = nullptr;
    CallWatch* call_watch_ = nullptr;
    // A lost timer request is reported once until a request is taken again.
    bool lost_tick_reported_ = false;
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

    // Code that DOS has ended (mark_code_ended); 0: none.
    int ended_base_depth_ = 0;
    int ended_from_depth_ = 0;
    std::string ended_what_;
    bool code_end_unwound_ = false;
};

} // namespace machine
