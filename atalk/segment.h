// An in-process LocalTalk segment: every attached node receives every frame that another puts
// on the wire, at the moment a 230.4 kbit/s link would have carried it, one frame at a time.
// It runs on an EventClock, so that in the virtual PC it is deterministic. For tests it
// injects faults from a seeded generator: loss, duplication, delay, reordering and corruption,
// each with a probability per frame or for the next N frames, and a partition that splits the
// nodes into two sides that do not hear each other.
#pragma once

#include "atalk/clock.h"
#include "atalk/link.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace atalk {

enum class FaultKind : std::uint8_t { loss, duplication, delay, reordering, corruption };

struct FaultSetting {
    double probability = 0.0;      // per frame, 0..1
    std::uint32_t next_frames = 0; // the next N frames meet it whatever the probability
};

// What the segment carried or did, for the trace and the capture.
struct SegmentObserver {
    // A frame as it went on the wire, at its start time.
    std::function<void(const Frame& frame, std::uint64_t at_cycles)> carried;
    // An injected fault and the frame it hit.
    std::function<void(FaultKind kind, const Frame& frame)> fault;
};

class Segment {
public:
    static constexpr std::uint64_t BITS_PER_SECOND = 230400;
    // Each frame also carries its flags and frame check sequence on the wire.
    static constexpr std::uint64_t FRAMING_BYTES = 5;
    // How much later a delayed frame arrives; a reordered one is held until the next frame
    // has gone by.
    static constexpr std::uint64_t DELAY_CYCLES = CYCLES_PER_SECOND / 10;

    Segment(EventClock& clock, std::uint64_t seed);
    ~Segment();
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    // A new node's port on the segment; it stays valid for the segment's life.
    std::unique_ptr<Link> attach();

    void set_fault(FaultKind kind, FaultSetting setting);
    // Every frame arrives `cycles` later than the wire would carry it (0: no later), told as a
    // delay fault; a slow path rather than a chance one.
    void set_fixed_delay(std::uint64_t cycles) { fixed_delay_cycles_ = cycles; }
    void clear_faults();
    // Splits the ports: those in `side_b` (by attach order, from 0) hear only each other.
    void partition(std::vector<std::size_t> side_b);
    void heal() { side_b_.assign(side_b_.size(), false); }
    void set_observer(SegmentObserver observer) { observer_ = std::move(observer); }

    static std::uint64_t wire_cycles(std::size_t frame_bytes);
    std::uint64_t frames_carried() const { return frames_carried_; }

private:
    class Port;
    void carry(std::size_t from, const Frame& frame);
    void deliver(std::size_t from, Frame frame, std::uint64_t at);
    bool meets(FaultKind kind);

    EventClock& clock_;
    std::mt19937_64 random_;
    std::vector<Link::Receiver> receivers_;
    std::vector<bool> side_b_;
    FaultSetting faults_[5];
    std::uint64_t fixed_delay_cycles_ = 0;
    SegmentObserver observer_;
    std::uint64_t busy_until_ = 0;
    std::uint64_t frames_carried_ = 0;
    // A frame held back for reordering, with its sender, until the next one overtakes it.
    bool holding_ = false;
    std::size_t held_from_ = 0;
    Frame held_;
};

} // namespace atalk
