#include "atalk/segment.h"

namespace atalk {

class Segment::Port final : public Link {
public:
    Port(Segment& segment, std::size_t index) : segment_(segment), index_(index) {}
    ~Port() override { segment_.receivers_[index_] = nullptr; }
    void send(const Frame& frame) override { segment_.carry(index_, frame); }
    void set_receiver(Receiver receiver) override {
        segment_.receivers_[index_] = std::move(receiver);
    }

private:
    Segment& segment_;
    std::size_t index_;
};

Segment::Segment(EventClock& clock, std::uint64_t seed) : clock_(clock), random_(seed) {}

Segment::~Segment() = default;

std::unique_ptr<Link> Segment::attach() {
    receivers_.emplace_back();
    side_b_.push_back(false);
    return std::make_unique<Port>(*this, receivers_.size() - 1);
}

void Segment::set_fault(FaultKind kind, FaultSetting setting) {
    faults_[static_cast<std::size_t>(kind)] = setting;
}

void Segment::clear_faults() {
    for (FaultSetting& setting : faults_)
        setting = FaultSetting{};
}

void Segment::partition(std::vector<std::size_t> side_b) {
    heal();
    for (std::size_t port : side_b)
        if (port < side_b_.size())
            side_b_[port] = true;
}

std::uint64_t Segment::wire_cycles(std::size_t frame_bytes) {
    const std::uint64_t bits = (frame_bytes + FRAMING_BYTES) * 8;
    return (bits * CYCLES_PER_SECOND + BITS_PER_SECOND - 1) / BITS_PER_SECOND;
}

bool Segment::meets(FaultKind kind) {
    FaultSetting& setting = faults_[static_cast<std::size_t>(kind)];
    if (setting.next_frames > 0) {
        --setting.next_frames;
        return true;
    }
    if (setting.probability <= 0.0)
        return false;
    // Drawn only for a fault that is set, so that setting one fault leaves the others' draws
    // as they were for a given seed.
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < setting.probability;
}

void Segment::carry(std::size_t from, const Frame& frame) {
    // One frame at a time: a frame sent while another is on the wire waits for it.
    const std::uint64_t start = std::max(clock_.now_cycles(), busy_until_);
    const std::uint64_t end = start + wire_cycles(frame.size());
    busy_until_ = end;
    ++frames_carried_;
    if (observer_.carried)
        observer_.carried(frame, start);
    auto note = [&](FaultKind kind) {
        if (observer_.fault)
            observer_.fault(kind, frame);
    };
    if (meets(FaultKind::loss)) {
        note(FaultKind::loss);
        return;
    }
    Frame delivered = frame;
    if (!delivered.empty() && meets(FaultKind::corruption)) {
        note(FaultKind::corruption);
        const std::size_t at =
            std::uniform_int_distribution<std::size_t>(0, delivered.size() - 1)(random_);
        const auto bit =
            static_cast<std::uint8_t>(1u << std::uniform_int_distribution<unsigned>(0, 7)(random_));
        delivered[at] = static_cast<std::uint8_t>(delivered[at] ^ bit);
    }
    std::uint64_t at = end;
    if (meets(FaultKind::delay)) {
        note(FaultKind::delay);
        at += DELAY_CYCLES;
    } else if (fixed_delay_cycles_ > 0) {
        note(FaultKind::delay);
    }
    at += fixed_delay_cycles_;
    const bool duplicate = meets(FaultKind::duplication);
    if (duplicate)
        note(FaultKind::duplication);

    // A frame held back for reordering goes right after this one, which overtakes it.
    if (holding_) {
        holding_ = false;
        deliver(from, delivered, at);
        if (duplicate)
            deliver(from, delivered, at);
        deliver(held_from_, std::move(held_), at);
        return;
    }
    if (meets(FaultKind::reordering)) {
        note(FaultKind::reordering);
        holding_ = true;
        held_from_ = from;
        held_ = delivered;
        // Not held for ever: with no frame after it, it goes late.
        clock_.schedule(at + DELAY_CYCLES, [this, held_at = frames_carried_] {
            if (holding_ && frames_carried_ == held_at) {
                holding_ = false;
                deliver(held_from_, std::move(held_), clock_.now_cycles());
            }
        });
        return;
    }
    deliver(from, delivered, at);
    if (duplicate)
        deliver(from, std::move(delivered), at);
}

void Segment::deliver(std::size_t from, Frame frame, std::uint64_t at) {
    clock_.schedule(at, [this, from, frame = std::move(frame)] {
        for (std::size_t port = 0; port < receivers_.size(); ++port) {
            if (port == from || side_b_[port] != side_b_[from] || !receivers_[port])
                continue;
            // A copy: the receiver may attach a node, which grows the table it lives in.
            const Link::Receiver receiver = receivers_[port];
            receiver(frame);
        }
    });
}

} // namespace atalk
