// The AppleTalk driver in the virtual PC, as a resident DOS driver: its memory comes from DOS
// at boot, its entry sits at a settable software interrupt with the 9 bytes "AppleTalk" 16
// bytes before it, and it serves commands from parameter blocks in the caller's memory.
// Asynchronous commands return at once; their completion routine is read from the block when
// the command completes and called by a far call with DS = the block's segment, after the
// driver has let go of the block, so that the routine may issue it again. Completions come
// from the driver's own hook of the PC timer, with interrupts enabled, and one at a time:
// what falls due while a call-back runs waits until it has returned (unless a test asks for
// nested call-backs).
//
// Served now: 3 (network information), 1 (initialise), 0x8005 (timer, in units of 1/4 s on
// the PIT's clock), 7 (cancel a timer), 0x20/0x21 (open a dynamic DDP socket with a listener,
// close it) and 0x22/0x8022 (DDP write). A datagram for an open socket comes through the
// network card's IRQ, whose end of interrupt goes out before any program routine runs, and is
// handed over in the listener's two phases. 0x30/0x31 register and remove an NBP name on an
// open socket (the socket at offset 12, the entity at 22, as for a lookup), and 0x32/0x8032
// look one up.
#pragma once

#include "atalk/link.h"
#include "atalk/nbp_service.h"
#include "atalk/node.h"
#include "atalk/router_watch.h"
#include "atalk_card/caller_buffers.h"
#include "atalk_card/driver_status.h"
#include "atalk_card/machine_clock.h"
#include "dos/dos.h"
#include "machine/machine.h"
#include "machine/register_check.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace atalk_card {

constexpr std::uint16_t COMMAND_INITIALISE = 0x0001;
constexpr std::uint16_t COMMAND_NETWORK_INFO = 0x0003;
constexpr std::uint16_t COMMAND_TIMER = 0x8005;
constexpr std::uint16_t COMMAND_CANCEL_TIMER = 0x0007;
constexpr std::uint16_t COMMAND_OPEN_SOCKET = 0x0020;
constexpr std::uint16_t COMMAND_CLOSE_SOCKET = 0x0021;
constexpr std::uint16_t COMMAND_DDP_WRITE = 0x0022;
constexpr std::uint16_t COMMAND_NBP_REGISTER = 0x0030;
constexpr std::uint16_t COMMAND_NBP_REMOVE = 0x0031;
constexpr std::uint16_t COMMAND_NBP_LOOKUP = 0x0032;
constexpr std::uint16_t ASYNC_FLAG = 0x8000;
constexpr std::uint64_t TIMER_UNITS_PER_SECOND = 4;

struct DriverSettings {
    // The software interrupt of the entry; std::nullopt: no driver is loaded at all.
    std::optional<std::uint8_t> vector = std::uint8_t{0x5C};
    // What command 3 answers: STATUS_OK, STATUS_NOT_PROCESSED (the field left alone) or
    // STATUS_NOT_INITIALISED (command 1 then decides, with `initialise_status`).
    std::int16_t network_info_status = STATUS_OK;
    std::int16_t initialise_status = STATUS_OK;
    // Forced statuses of the timer, the cancel, socket open and close (std::nullopt: the
    // driver's own answer): the call is not carried out and answers that status.
    std::optional<std::int16_t> timer_status{};
    std::optional<std::int16_t> cancel_status{};
    std::optional<std::int16_t> socket_open_status{};
    std::optional<std::int16_t> socket_close_status{};
    // The network card's line on the 8259.
    std::uint8_t irq = 3;
    std::uint8_t preferred_node = 0;
    // Forces the status of every NBP lookup (std::nullopt: 0 when found, else not found).
    std::optional<std::int16_t> lookup_status{};
    // Refuses every NBP lookup at once with this status: nothing is sent, the block is not
    // held and no completion follows.
    std::optional<std::int16_t> lookup_refusal{};
    // Datagrams that wait for a call-back to end; more are dropped and counted.
    std::size_t queue_limit = 16;
    // A completion or datagram that falls due while a call-back runs is delivered at once,
    // inside it, as by a driver that calls back from its interrupt handler without holding
    // the next one off. Off: one call-back at a time, as both of our drivers run them.
    bool nested_call_backs = false;
};

class AtalkDriver {
public:
    static constexpr std::uint16_t ENTRY_OFFSET = 0x0020;
    static constexpr std::uint16_t TIMER_HOOK_OFFSET = 0x0030;

    static constexpr std::uint16_t CARD_HOOK_OFFSET = 0x0040;
    // The received frame lies here in the driver's memory, with a byte before it.
    static constexpr std::uint16_t FRAME_OFFSET = 0x0101;
    // The longest frame: the LLAP header, a long DDP header and 586 bytes of data.
    static constexpr std::uint16_t LONGEST_FRAME = 3 + 13 + 586;
    // The driver's memory holds its entry and hooks and the longest frame, with the byte
    // behind a long header that the listener's copy of the headers reads.
    static constexpr std::uint16_t PARAGRAPHS = (FRAME_OFFSET + LONGEST_FRAME + 1 + 15) / 16;

    // Loads the driver: call it after DOS has booted and before any program that uses it.
    // With a link, it starts acquiring a node number on it at once.
    AtalkDriver(machine::Machine& machine, dos::Dos& dos, const DriverSettings& settings,
                atalk::Link* link = nullptr);
    ~AtalkDriver();
    AtalkDriver(const AtalkDriver&) = delete;
    AtalkDriver& operator=(const AtalkDriver&) = delete;

    bool loaded() const { return segment_ != 0; }
    std::uint16_t segment() const { return segment_; }
    std::uint64_t timer_unit_cycles() const;
    const atalk::Node* node() const { return node_.get(); }
    // The node itself, for a test that plays another program of the PC using it.
    atalk::Node* node() { return node_.get(); }
    std::uint64_t datagrams_dropped() const { return dropped_; }

    // The failure settings may change while the driver runs: a failure that lasts a number of
    // calls is turned off again by whoever set it.
    DriverSettings& settings() { return settings_; }

private:
    struct Completion {
        pc::FarAddress block;
        std::uint64_t due_cycles = 0;
    };
    struct Arrival {
        std::uint8_t socket = 0;
        std::vector<std::uint8_t> frame; // LLAP header, DDP header, data
        std::size_t header_bytes = 0;
    };
    pc::Return entry();
    pc::Return timer_hook();
    pc::Return card_interrupt();
    void open_socket(pc::FarAddress block);
    void close_socket(pc::FarAddress block);
    void ddp_write(pc::FarAddress block, bool async);
    void nbp_lookup(pc::FarAddress block, bool async);
    // The entity a block points at (offset 22), or nothing when a part is over 32 characters.
    std::optional<atalk::Entity> entity_of(pc::FarAddress block);
    void nbp_name(pc::FarAddress block, bool registering);
    void write_matches(pc::FarAddress block, const std::vector<atalk::NbpMatch>& matches);
    void arrived(std::uint8_t socket, const atalk::ReceivedDdp& received);
    void hand_over(const Arrival& arrival);
    void serve(pc::FarAddress block);
    void start_timer(pc::FarAddress block);
    void cancel_timer(pc::FarAddress block);
    void set_status(pc::FarAddress block, std::int16_t status);
    // Every store into a caller's memory: it must fall inside what the command or answer
    // being served names, else it is reported.
    void store_for_caller(const CallerBuffers& named, pc::FarAddress at, std::uint8_t value);
    // The same for `count` bytes from `at`, as one copy.
    void store_block_for_caller(const CallerBuffers& named, pc::FarAddress at,
                                const std::uint8_t* bytes, std::uint16_t count);
    void name_caller_buffers(const CallerBuffers& named);
    // Calls what fell due, one call-back at a time.
    void deliver_due();
    void call_back(pc::FarAddress block);
    // The driver goes on with the registers it called with: a routine it calls back must
    // leave them as a far routine of a C program does, AX to DX and ES aside.
    static constexpr std::uint16_t CALL_BACK_KEPT = machine::REG_SI | machine::REG_DI |
                                                    machine::REG_BP | machine::REG_SP |
                                                    machine::REG_DS | machine::REG_SS;
    void check_kept(const std::string& routine, const pc::Registers& before, std::uint16_t kept);

    machine::Machine& machine_;
    dos::Dos& dos_;
    DriverSettings settings_;
    std::uint16_t segment_ = 0;
    pc::FarAddress previous_timer_;
    bool initialised_ = false;
    bool in_call_back_ = false;
    std::unique_ptr<MachineClock> clock_;
    std::unique_ptr<atalk::Node> node_;
    std::unique_ptr<atalk::RouterWatch> router_;
    std::unique_ptr<atalk::NbpService> nbp_;
    std::map<std::uint8_t, pc::FarAddress> listeners_;
    std::deque<Arrival> arrivals_;
    std::uint64_t dropped_ = 0;
    // Armed timers by block, in the order they fall due.
    std::map<std::uint32_t, Completion> timers_;
    // What the command or answer being served names in its caller's memory.
    CallerBuffers named_;
    bool stray_store_reported_ = false;
    // The paragraph of the last store the guard was asked about.
    static constexpr std::uint32_t NO_PARAGRAPH = ~0u;
    std::uint32_t checked_paragraph_ = NO_PARAGRAPH;
    std::uint16_t caller_cs_ = 0; // of the command being served
};

} // namespace atalk_card
