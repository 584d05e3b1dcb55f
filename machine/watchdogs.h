// The virtual PC's watch on code that would hang a PC or the host: a loop that re-reads memory
// nothing can change, code that runs on without virtual time advancing, interrupts left disabled
// for longer than a tick, and a loop polling a port that no device answers. Each reports to the
// fault log; the ones that cannot go on also throw MachineHalt.
#pragma once

#include "machine/clock.h"
#include "machine/faults.h"

#include <cstdint>

namespace machine {

// Reads of one unchanged location in a row that straight-line code makes without polling.
constexpr std::uint32_t STRAIGHT_LINE_REREADS = 2;

class Watchdogs {
public:
    explicit Watchdogs(FaultLog& faults) : faults_(faults) {}
    Watchdogs(const Watchdogs&) = delete;
    Watchdogs& operator=(const Watchdogs&) = delete;

    // --- memory re-reads -----------------------------------------------------------------
    // Whether a read of `size` bytes at `linear`, with memory at write generation
    // `generation`, polls: it repeats the read before it with no store anywhere in between,
    // more often than straight-line code does, so that nothing can change what it finds before
    // the next event. The caller then skips to that event, calling skipped() after it.
    bool read_polls(std::uint32_t linear, std::uint8_t size, std::uint64_t generation) {
        const bool unchanged = linear == last_read_linear_ && size == last_read_size_ &&
                               generation == last_read_generation_;
        // Straight-line code may read one location a few times in a row (the bits of a flags
        // byte tested one after the other, a delay that starts where another one ended); only
        // a read repeated more often than that is taken for a polling loop. After a skip the
        // count starts again, since the event may have changed what the loop reads.
        unchanged_rereads_ = unchanged ? unchanged_rereads_ + 1 : 0;
        if (!unchanged)
            fruitless_skips_ = 0;
        return unchanged_rereads_ > STRAIGHT_LINE_REREADS;
    }
    // Whether the skip that read_polls asked for is one too many with nothing changing in
    // memory: the loop waits for what can never come, and hopeless_wait() is to be called.
    bool skip_is_hopeless() { return ++fruitless_skips_ > HUNG_SKIP_LIMIT; }
    // After the skip: whether the event stored anything into memory, which the loop may see.
    void skipped(bool memory_changed) {
        if (memory_changed)
            fruitless_skips_ = 0;
        unchanged_rereads_ = 0;
    }
    // The read that read_polls looked at, made with memory at `generation` after it.
    void note_read(std::uint32_t linear, std::uint8_t size, std::uint64_t generation) {
        last_read_linear_ = linear;
        last_read_size_ = size;
        last_read_generation_ = generation;
    }
    // Any other access: the next read is no re-read.
    void forget_read() { last_read_linear_ = NO_READ; }
    // Reports a hopeless wait and halts; what it says depends on whether interrupts are
    // enabled and which lines are in service (`in_service`, the PIC's ISR).
    [[noreturn, gnu::cold]] void hopeless_wait(bool interrupts_enabled, std::uint8_t in_service);

    // --- accesses without time -----------------------------------------------------------
    // An access that costs no time (near data, the stack) at `now`: code that keeps making
    // them with the clock standing still would hang the host, and is reported and halted.
    void note_still_access(std::uint64_t now) {
        if (now != still_since_) {
            still_since_ = now;
            still_accesses_ = 0;
        }
        if (++still_accesses_ > STILL_ACCESS_LIMIT)
            halt_still_code();
    }

    // --- interrupts disabled -------------------------------------------------------------
    // The interrupt flag as it is at `now`, seen at every access and every change of the
    // flag: disabled for longer than a tick is reported once. Inline: the common case is
    // interrupts enabled.
    void watch_interrupt_flag(bool enabled, std::uint64_t now) {
        if (enabled) [[likely]] {
            interrupts_off_tracked_ = false;
            return;
        }
        if (!interrupts_off_tracked_) {
            interrupts_off_tracked_ = true;
            interrupts_off_reported_ = false;
            interrupts_off_since_ = now;
            return;
        }
        if (!interrupts_off_reported_ && now - interrupts_off_since_ > Clock::TICK_CYCLES)
            report_interrupts_off();
    }
    // The same for a moment at which interrupts are known to be enabled.
    void saw_interrupts_enabled() { interrupts_off_tracked_ = false; }
    // With interrupts disabled: whether watching the flag at every moment up to `at` would
    // make no report and change nothing.
    bool interrupts_off_quiet_until(std::uint64_t at) const {
        return interrupts_off_tracked_ &&
               (interrupts_off_reported_ || at - interrupts_off_since_ <= Clock::TICK_CYCLES);
    }

    // --- unanswered ports ----------------------------------------------------------------
    // A read at `now` of a port that no device answers, made from `site` (the code the read
    // returns to). Reads of one such port from one place, with no read of such a port from
    // elsewhere in between, for longer than a second and often enough to be a loop that does
    // little else, wait for a device that is not there: reported and halted.
    void watch_unanswered_read(std::uint16_t port, const void* site, std::uint64_t now);

    // A wait that skips this many events in a row with nothing changing in memory waits for
    // what can never come: with interrupts disabled, or with every request blocked.
    static constexpr std::uint32_t HUNG_SKIP_LIMIT = 64;
    // Accesses that cost no time made in a row with the clock standing still: far more than any
    // routine makes between two accesses that do cost time.
    static constexpr std::uint64_t STILL_ACCESS_LIMIT = 10'000'000;
    // How long unanswered reads from one place may go on, and the most cycles per read that
    // such a loop takes (the interrupts it lets in counted).
    static constexpr std::uint64_t UNANSWERED_POLL_LIMIT_CYCLES = PIT_INPUT_HZ;
    static constexpr std::uint64_t UNANSWERED_POLL_CYCLES_PER_READ = 64;

private:
    [[gnu::cold, gnu::noinline]] void report_interrupts_off();
    [[noreturn, gnu::cold, gnu::noinline]] void halt_still_code();

    static constexpr std::uint32_t NO_READ = 0xFFFFFFFFu;
    static constexpr std::uint32_t NO_PORT = 0xFFFFFFFFu;

    FaultLog& faults_;

    // The read before this one, for telling a re-read with no store in between.
    std::uint32_t last_read_linear_ = NO_READ;
    std::uint8_t last_read_size_ = 0;
    std::uint64_t last_read_generation_ = 0;
    // Skips to the next event in a row that changed nothing in memory.
    std::uint32_t fruitless_skips_ = 0;
    std::uint32_t unchanged_rereads_ = 0;

    // Accesses made since the clock last moved.
    std::uint64_t still_accesses_ = 0;
    std::uint64_t still_since_ = 0;

    // Interrupts disabled since interrupts_off_since_, and whether that has been reported.
    bool interrupts_off_tracked_ = false;
    bool interrupts_off_reported_ = false;
    std::uint64_t interrupts_off_since_ = 0;

    // Reads of a port that no device answers, made from one place with no read of such a
    // port from elsewhere in between: how many, since when.
    std::uint32_t unanswered_port_ = NO_PORT;
    const void* unanswered_site_ = nullptr;
    std::uint64_t unanswered_since_ = 0;
    std::uint64_t unanswered_reads_ = 0;
};

} // namespace machine
