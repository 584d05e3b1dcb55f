// LocalTalk over UDP for the virtual PC. The host's network does not wait for virtual time, so
// virtual time waits for the host's: the machine's clock is held to the host's steady clock at
// a real-time factor (1: real time), and a frame that comes from the network is delivered at
// the virtual moment of its arrival. While the clock waits, the process sleeps in a poll of
// the link's socket.
#pragma once

#include "atalk/link.h"
#include "atalk/ltoudp_link.h"
#include "atalk_card/link_trace.h"
#include "machine/machine.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace atalk_card {

class LtoudpInPc final : public atalk::Link {
public:
    // Throws LinkError when the socket cannot be set up, std::invalid_argument for a factor
    // that is not a positive number. Takes the machine's time gate.
    LtoudpInPc(machine::Machine& machine, const atalk::LtoudpSettings& settings, double factor);
    ~LtoudpInPc() override;
    LtoudpInPc(const LtoudpInPc&) = delete;
    LtoudpInPc& operator=(const LtoudpInPc&) = delete;

    void send(const atalk::Frame& frame) override;
    void set_receiver(Receiver receiver) override { receiver_ = std::move(receiver); }
    // Told of every frame sent and every frame delivered, with its virtual time.
    void set_observer(CarriedFrame carried) { carried_ = std::move(carried); }

    const atalk::LtoudpLink& link() const { return link_; }

    // A port of its own on the same network for a host node that runs in this process on the
    // machine's clock (a server beside the PC): its frames go out at once, and those that come
    // are delivered at their virtual moment, as the PC's are. Valid while this link lives.
    std::unique_ptr<atalk::Link> attach_host_port();

private:
    class HostPort;
    friend class HostPort;
    using Clock = std::chrono::steady_clock;
    // Holds the clock until the host reaches `to_cycles`, or until a frame comes.
    void wait_for(std::uint64_t to_cycles);
    // Schedules a frame at the virtual moment the host's clock stands at, within the step
    // being waited for (arrival_limit_; 0: none, the frame came while the machine was busy).
    void arrived(const atalk::Frame& frame, Receiver* receiver, bool observed);
    void start_afresh(std::uint64_t at_cycles);
    // Hands what waits on every socket to its receiver.
    void receive_all();
    Clock::time_point host_time_of(std::uint64_t cycles) const;

    machine::Machine& machine_;
    atalk::LtoudpSettings settings_;
    atalk::LtoudpLink link_;
    double factor_;
    Receiver receiver_;
    CarriedFrame carried_;
    std::uint64_t arrival_limit_ = 0;
    // The moment the last frame to come was scheduled at: the next is never due before it.
    std::uint64_t last_arrival_cycles_ = 0;
    std::vector<HostPort*> host_ports_;
    bool started_ = false;
    std::uint64_t start_cycles_ = 0;
    Clock::time_point start_host_;
};

} // namespace atalk_card
