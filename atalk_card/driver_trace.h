// The trace's `driver` events, made by the machine for whichever driver owns the vector: a
// command a program issued (its command, block and status once the interrupt returns), and
// each call-back of the driver into a program (a completion routine, or a listener's first
// phase with what it answered). It watches the calls as a debugger would, through the
// registers and the parameter blocks in memory: a far call made from the driver's code
// segment into another is a call-back; a listener is known from the block that opened its
// socket, a completion's block from the asynchronous blocks issued in the routine's data
// segment. The stand-in and LTDRIVER are traced alike. It also keeps the table of what the
// driver's callers have named for it to write (caller_buffers.h): the blocks and buffers of the
// commands being served and of the asynchronous ones it holds, and a listener's answer until
// its second phase; a resident driver's stores into other programs' memory are checked there.
#pragma once

#include "atalk_card/caller_buffers.h"
#include "machine/call_watch.h"
#include "machine/machine.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace atalk_card {

class DriverTrace final : public machine::CallWatch {
public:
    // Watches the machine's calls from now on: the driver's entry is at `vector` already.
    DriverTrace(machine::Machine& machine, std::uint8_t vector);
    ~DriverTrace();
    DriverTrace(const DriverTrace&) = delete;
    DriverTrace& operator=(const DriverTrace&) = delete;

    // Called each time a call-back into a program has returned (a completion routine, or a
    // listener's phases): the moment a debugger would look at what it left behind.
    void set_call_back_observer(std::function<void()> observer) {
        call_back_done_ = std::move(observer);
    }

    // Whether [first, end) lies inside what the driver's callers have named for it to write.
    bool named_by_callers(std::uint32_t first, std::uint32_t end) const;

    void interrupt_entered(std::uint8_t vector) override;
    void interrupt_returned(std::uint8_t vector) override;
    void far_call_entered(pc::FarAddress routine, std::uint16_t caller_cs) override;
    void far_call_returned(pc::FarAddress routine, std::uint16_t caller_cs) override;

private:
    struct Issued {
        pc::FarAddress block;
        std::uint16_t command = 0;
        CallerBuffers named;
    };
    struct Held {
        pc::FarAddress block;
        CallerBuffers named;
    };
    enum class CallBack : std::uint8_t { completion, listener, second_phase };
    struct Running {
        CallBack kind = CallBack::completion;
        pc::FarAddress routine;
        std::uint8_t socket = 0;
        std::uint16_t length = 0;
    };
    void command_returned(const Issued& issued);
    // The oldest asynchronous block in `segment` whose completion routine is `routine`.
    std::vector<Held>::iterator held_block(std::uint16_t segment, pc::FarAddress routine);
    void done();

    machine::Machine& machine_;
    std::uint8_t vector_;
    std::uint16_t driver_cs_;
    std::vector<Issued> issuing_;                      // commands being served, outermost first
    std::vector<Running> running_;                     // call-backs running, outermost first
    std::map<std::uint8_t, pc::FarAddress> listeners_; // of each open socket
    std::vector<Held> held_;                           // asynchronous blocks, oldest first
    std::optional<CallerBuffers> listener_answer_;
    // The second phase a listener's first phase answered, called next.
    pc::FarAddress second_phase_;
    bool second_phase_due_ = false;
    std::function<void()> call_back_done_;
};

} // namespace atalk_card
