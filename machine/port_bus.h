// The virtual PC's I/O port bus: the board's own chips (PIC, PIT and port B), the devices that
// answer ranges of ports, the clocked answers of a port that follows the clock alone, and the
// record of the reads before that tells a loop polling a port.
#pragma once

#include "machine/clock.h"
#include "machine/faults.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/watchdogs.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace machine {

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

class PortBus {
public:
    // The PIT answers at `clock`'s moment; faults of the chips and writes to nothing go to
    // `faults`.
    PortBus(Pic& pic, Pit& pit, const Clock& clock, FaultLog& faults)
        : pic_(pic), pit_(pit), clock_(clock), faults_(faults) {}
    PortBus(const PortBus&) = delete;
    PortBus& operator=(const PortBus&) = delete;

    // Ports first..last answered by `device`, unless a range added before holds them.
    void add_device(std::uint16_t first, std::uint16_t last, PortDevice* device);
    // A read or write as the bus carries it: to the chip or device that has the port; a read
    // that nothing answers is FFh, a write to a port that no device has (and that a standard
    // PC has not either) is reported. `writer_cs`: the code segment that writes.
    std::uint8_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint8_t value, std::uint16_t writer_cs);

    // --- a program's reads, for the poll skip ------------------------------------------
    // A read of `port` now that the answer held does not give: from the port's clocked answers when
    // it has them (and they are held from then on), else as read() does.
    std::uint8_t read_and_hold(std::uint16_t port);
    // Whether a read of `port` from `site` polls: it reads again the port of the read just
    // before, with no other access in between, from the same place (a loop that has gone
    // round on the answer it had), or from elsewhere as often as memory re-reads are taken
    // for a loop. Straight-line code that reads a port twice reads it from two places.
    bool polls(std::uint16_t port, const void* site) {
        const bool polling = port == last_in_port_ &&
                             (site == last_in_site_ || unchanged_reads_ > STRAIGHT_LINE_REREADS);
        last_in_site_ = site;
        return polling;
    }
    // Where the last read was made from.
    const void* last_read_site() const { return last_in_site_; }
    // The read of `port` that gave `value`, which it hands back.
    std::uint8_t note_read(std::uint16_t port, std::uint8_t value) {
        unchanged_reads_ =
            port == last_in_port_ && value == last_in_value_ ? unchanged_reads_ + 1 : 0;
        last_in_port_ = port;
        last_in_value_ = value;
        return value;
    }
    // Any access but a port read: the next read is no re-read.
    void forget_last_read() { last_in_port_ = NO_PORT; }
    // The cycle a polling loop of `port` may skip to, as far as its device can tell (the
    // clock moves there one access short, so that the loop's next read comes at the very
    // cycle its own would have seen the change); 0 when there is nothing to skip. Call
    // poll_skipped() after the skip.
    std::uint64_t poll_skip_target(std::uint16_t port) {
        const std::uint64_t change = next_change(port);
        if (change == PortDevice::ONLY_WHEN_WRITTEN || change <= clock_.now() + ACCESS_CYCLES)
            return 0;
        return change;
    }
    void poll_skipped() { unchanged_reads_ = 0; }
    // Whether the last read of `port` found no chip or device to answer it.
    bool unanswered(std::uint16_t port) const {
        return last_device_port_ == port && last_device_ == nullptr && !on_the_board(port);
    }

    // --- the clocked answers held --------------------------------------------------------
    // Whether `port`'s answer is held from its clocked answers for a read at `cycles`, before
    // the held part ends. Inline, with the accessors below: a polling loop reads this way.
    bool holds_until(std::uint16_t port, std::uint64_t cycles) const {
        return port == held_port_ && cycles < held_until_;
    }
    std::uint8_t held_value() const { return held_value_; }
    std::uint64_t held_from() const { return held_from_; }
    std::uint64_t held_until() const { return held_until_; }
    // Moves the held answer on to the part of the pattern after it, which begins where the
    // held one ends; false (nothing moved) when that part is empty.
    bool hold_next_part() {
        const ClockedPart next = next_clocked_part();
        if (held_until_ >= next.until)
            return false;
        hold(next);
        return true;
    }

private:
    static constexpr std::uint32_t NO_PORT = 0xFFFFFFFFu;

    // The PIC, the PIT and port B: the board answers them itself.
    static bool on_the_board(std::uint16_t port) {
        return port == Pic::COMMAND_PORT || port == Pic::DATA_PORT ||
               (port >= Pit::CHANNEL0_PORT && port <= Pit::CONTROL_PORT) || port == Pit::PORT_B;
    }
    PortDevice* device_of(std::uint16_t port);
    // When the port can next answer otherwise, as far as its device can tell.
    std::uint64_t next_change(std::uint16_t port);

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
    void hold(const ClockedPart& next) {
        held_from_ = held_until_;
        held_until_ = next.until;
        held_part_ = next.part;
        held_period_start_ = next.period_start;
        held_value_ = held_answers_->values[next.part];
    }
    // Moves the held part on to the one that holds `cycles`; inline for the commonest cases:
    // still in the part, or in the next one.
    void step_clocked_answers(std::uint64_t cycles) {
        if (cycles < held_until_ && cycles >= held_from_)
            return;
        const ClockedPart next = next_clocked_part();
        if (cycles >= held_until_ && cycles < next.until) {
            hold(next);
            return;
        }
        follow_clocked_answers(cycles);
    }
    void follow_clocked_answers(std::uint64_t cycles);
    void forget_held_answer() { held_port_ = NO_PORT; }

    Pic& pic_;
    Pit& pit_;
    const Clock& clock_;
    FaultLog& faults_;

    std::vector<std::pair<std::uint16_t, std::uint16_t>> port_ranges_;
    std::vector<PortDevice*> port_devices_;
    // The last port looked up and its device (nullptr: none).
    std::uint32_t last_device_port_ = NO_PORT;
    PortDevice* last_device_ = nullptr;

    // The last port read with no other access since, its answer, and how many reads in a row
    // before it found the same; where the last read was made from.
    std::uint32_t last_in_port_ = NO_PORT;
    std::uint8_t last_in_value_ = 0;
    std::uint32_t unchanged_reads_ = 0;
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
};

} // namespace machine
