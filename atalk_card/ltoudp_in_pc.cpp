#include "atalk_card/ltoudp_in_pc.h"

#include "machine/pit.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace atalk_card {

namespace {

// Further behind than this, the host is not keeping up (a stopped process, a slow terminal):
// the clocks are tied afresh rather than virtual time racing to catch up.
constexpr std::chrono::milliseconds GIVE_UP_CATCHING_UP{250};

} // namespace

class LtoudpInPc::HostPort final : public atalk::Link {
public:
    HostPort(LtoudpInPc& owner, const atalk::LtoudpSettings& settings)
        : owner_(owner), link_(settings) {
        link_.set_receiver(
            [this](const atalk::Frame& frame) { owner_.arrived(frame, &receiver_, false); });
        owner_.host_ports_.push_back(this);
    }
    ~HostPort() override {
        auto& ports = owner_.host_ports_;
        ports.erase(std::remove(ports.begin(), ports.end(), this), ports.end());
    }
    void send(const atalk::Frame& frame) override { link_.send(frame); }
    void set_receiver(Receiver receiver) override { receiver_ = std::move(receiver); }
    atalk::LtoudpLink& link() { return link_; }

private:
    LtoudpInPc& owner_;
    atalk::LtoudpLink link_;
    Receiver receiver_;
};

LtoudpInPc::LtoudpInPc(machine::Machine& machine, const atalk::LtoudpSettings& settings,
                       double factor)
    : machine_(machine), settings_(settings), link_(settings), factor_(factor) {
    if (!(factor > 0.0) || !std::isfinite(factor))
        throw std::invalid_argument("the real-time factor must be a positive number");
    link_.set_receiver([this](const atalk::Frame& frame) { arrived(frame, &receiver_, true); });
    machine_.set_time_gate([this](std::uint64_t to_cycles) { wait_for(to_cycles); });
}

LtoudpInPc::~LtoudpInPc() {
    machine_.set_time_gate({});
}

std::unique_ptr<atalk::Link> LtoudpInPc::attach_host_port() {
    // A sender id of its own, or each would take the other's frames for its own returned.
    atalk::LtoudpSettings settings = settings_;
    settings.sender_id = 0;
    return std::make_unique<HostPort>(*this, settings);
}

void LtoudpInPc::send(const atalk::Frame& frame) {
    if (carried_)
        carried_(frame, machine_.now());
    link_.send(frame);
}

void LtoudpInPc::start_afresh(std::uint64_t at_cycles) {
    started_ = true;
    start_cycles_ = at_cycles;
    start_host_ = Clock::now();
}

LtoudpInPc::Clock::time_point LtoudpInPc::host_time_of(std::uint64_t cycles) const {
    const double seconds =
        static_cast<double>(cycles - start_cycles_) / machine::PIT_INPUT_HZ / factor_;
    return start_host_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void LtoudpInPc::wait_for(std::uint64_t to_cycles) {
    if (!started_)
        start_afresh(machine_.now());
    const Clock::time_point due = host_time_of(to_cycles);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= due) {
            if (now - due > GIVE_UP_CATCHING_UP)
                start_afresh(to_cycles);
            // What came while the machine was busy arrives now.
            receive_all();
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - now);
        const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                               static_cast<long>(left.count() % 1'000'000'000)};
        std::vector<pollfd> sockets{{link_.descriptor(), POLLIN, 0}};
        for (HostPort* port : host_ports_)
            sockets.push_back({port->link().descriptor(), POLLIN, 0});
        const int ready =
            ::ppoll(sockets.data(), static_cast<nfds_t>(sockets.size()), &timeout, nullptr);
        if (ready < 0)
            return; // a signal: let the run look at it
        if (ready > 0) {
            arrival_limit_ = to_cycles;
            receive_all();
            arrival_limit_ = 0;
            return; // the machine runs the delivery before moving on
        }
    }
}

void LtoudpInPc::receive_all() {
    link_.receive_waiting(0);
    for (HostPort* port : host_ports_)
        port->link().receive_waiting(0);
}

void LtoudpInPc::arrived(const atalk::Frame& frame, Receiver* receiver, bool observed) {
    const std::uint64_t not_after_cycles = arrival_limit_;
    // The virtual moment that the host's clock stands at now, within the step being waited for.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_host_).count();
    auto at = start_cycles_ +
              static_cast<std::uint64_t>(std::max(0.0, elapsed * factor_ * machine::PIT_INPUT_HZ));
    at = std::min(std::max(at, machine_.now()), std::max(not_after_cycles, machine_.now()));
    // Never before a frame that came earlier: one that came while the machine was behind the
    // host is due at once, which may be before the moment given to the one before it, and a
    // link delivers in the order frames came (an MC_ACK before its answer).
    at = std::max(at, last_arrival_cycles_);
    last_arrival_cycles_ = at;
    machine_.schedule(at, [this, frame, at, receiver, observed] {
        if (observed && carried_)
            carried_(frame, at);
        if (*receiver)
            (*receiver)(frame);
    });
}

} // namespace atalk_card
