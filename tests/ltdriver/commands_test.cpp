// LTDRIVER's commands in the virtual PC, issued as a program issues them: through the
// driver's software interrupt with DS:BX at a parameter block in the program's own memory,
// the call-backs being the program's far routines. The driver runs as program code of its
// own (its entry with the signature before it, its UART handler, its timer hook) on COM1,
// with the serial link's far end bridging to the in-process segment, where a host node and
// the test's port stand for the network.
#include "atalk/ddp.h"
#include "atalk/llap.h"
#include "atalk/nbp.h"
#include "atalk/nbp_service.h"
#include "atalk/node.h"
#include "atalk/segment.h"
#include "atalk_card/machine_clock.h"
#include "atalk_card/serial_in_pc.h"
#include "ltdriver/commands.h"
#include "ltdriver/nbp.h"
#include "machine/uart.h"
#include "machine/vectors.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"
#include "tests/support/program_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using machine::Machine;
using test_support::data_of;
using Bytes = std::vector<std::uint8_t>;

// Virtual time is counted in cycles of the PIT's input clock, so spans and deadlines below are
// multiples or fractions of this.
constexpr std::uint64_t SECOND = machine::PIT_INPUT_HZ;
constexpr std::uint8_t DRIVER_VECTOR = 0x5C;
// The entry must lie at least 16 bytes into the segment, because SetUp writes the signature at
// ENTRY_OFFSET - 16, here 0x0010.
constexpr std::uint16_t ENTRY_OFFSET = 0x0020;
constexpr std::uint8_t PC_NODE = 0x30;

// The driver's data, in the driver's segment (test_support::DATA_SEGMENT).
struct DriverRig {
    // The handler that held the timer vector before the driver's hook; driver_timer_hook calls it
    // on each tick, so it must be set before the machine runs.
    pc::FarAddress previous_timer;
    ltdriver::DriverState driver;
};

// The calling program, in segments of its own.
constexpr std::uint16_t CALLER_CODE = 0x4000;
constexpr std::uint16_t CALLER_DATA = 0x4100;

// The program's whole data segment, laid over the virtual PC's memory at CALLER_DATA:0. The tests
// reach it through a host pointer and the call-backs through caller_of, so both see the same
// bytes. SetUp clears it with memset, so its members must stay plain data.
struct Caller {
    std::uint8_t blocks[4][32];
    std::uint16_t issue; // which block the next issue sends
    std::uint8_t buffer[600];
    std::uint8_t received[600];
    std::uint16_t room;
    // What the call-backs saw.
    std::uint32_t completions;
    // The number of completions running at this moment; deepest keeps its highest value, so a
    // deepest of 1 shows that no completion ever interrupted another.
    std::uint32_t depth;
    std::uint32_t deepest;
    std::uint16_t completion_ds;
    bool completion_with_interrupts;
    std::uint64_t completed_at[8];
    std::uint16_t reissue_count; // the completion issues its own block again this many times
    std::uint32_t busy_cycles;   // the completion spends this long, interrupts enabled
    std::uint32_t first_phases;
    std::uint32_t second_phases;
    std::uint16_t first_length;
    bool first_with_interrupts;
    bool second_with_interrupts;
    std::uint8_t first_header[18];
};

Caller& caller_of(pc::Platform& p) {
    return *static_cast<Caller*>(p.near_data(CALLER_DATA));
}

// The call-backs are plain functions that receive only the platform, so completion reads the
// virtual time through this pointer. SetUp points it at the current test's machine.
Machine* the_machine = nullptr;

// The software interrupt's handler. It takes the caller's DS:BX as the address of the parameter
// block and puts all registers back afterwards, so a command's result reaches the program through
// the block and its buffers, not through registers.
pc::Return driver_entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const pc::Registers kept = r;
    ltdriver::driver_command(p, data_of<DriverRig>(p).driver, pc::FarAddress{r.ds, r.bx});
    r = kept;
    return pc::Return::normal;
}

// Link work comes first and driver_deliver follows in the same interrupt, so a frame that this
// interrupt completes can go on to its socket without waiting for a timer tick.
pc::Return driver_serial_interrupt(pc::Platform& p) {
    DriverRig& rig = data_of<DriverRig>(p);
    ltdriver::link_interrupt(p, rig.driver.link);
    ltdriver::driver_deliver(p, rig.driver);
    return pc::Return::normal;
}

// The earlier timer handler runs before the driver's own tick, so time that it keeps has already
// moved on when driver_tick runs.
pc::Return driver_timer_hook(pc::Platform& p) {
    DriverRig& rig = data_of<DriverRig>(p);
    p.call_as_interrupt(rig.previous_timer);
    ltdriver::driver_tick(p, rig.driver);
    return pc::Return::normal;
}

// Sets the driver up from nothing: state cleared, UART probed, port opened, link started with
// PC_NODE as its node number. A second call wipes sockets, names and timers, which the socket test
// relies on when it starts the driver twice.
pc::Return driver_start(pc::Platform& p) {
    DriverRig& rig = data_of<DriverRig>(p);
    ltdriver::driver_reset(rig.driver, test_support::DATA_SEGMENT);
    ltdriver::SerialPort port = ltdriver::com_port(1);
    port.kind = ltdriver::probe_uart(p, port.base);
    // Interrupts stay off from opening the port until the link is started; otherwise
    // driver_serial_interrupt could run on a link that is not set up yet.
    p.disable_interrupts();
    ltdriver::open_port(p, port);
    ltdriver::link_start(rig.driver.link, port, 7, PC_NODE);
    p.enable_interrupts();
    return pc::Return::far_return;
}

// Issues the block that Caller::issue selects, as program code would. It runs as a far routine for
// issue_block and as a direct call from completion, so it restores the registers it changed, DS
// and BX included, for whichever of them called it.
pc::Return issue(pc::Platform& p) {
    Caller& c = caller_of(p);
    pc::Registers& r = p.registers();
    const pc::Registers kept = r;
    r.ds = CALLER_DATA;
    r.bx = pc::near_offset(p, CALLER_DATA, c.blocks[c.issue]);
    p.interrupt(DRIVER_VECTOR);
    r = kept;
    return pc::Return::far_return;
}

// Records the state in which the driver calls back: DS, the interrupt flag, the time and the
// nesting depth. It can then stay busy for a while and issue its block again, to test the driver
// against slow and re-entrant programs.
pc::Return completion(pc::Platform& p) {
    Caller& c = caller_of(p);
    c.completion_ds = p.registers().ds;
    c.completion_with_interrupts = (p.registers().flags & pc::FLAG_INTERRUPT) != 0;
    // There is room for eight times; later completions are still counted but leave no time.
    if (c.completions < 8)
        c.completed_at[c.completions] = the_machine->now();
    ++c.completions;
    ++c.depth;
    if (c.depth > c.deepest)
        c.deepest = c.depth;
    // The busy stretch lies between raising and lowering depth, so a completion that started
    // during it would be seen in deepest.
    test_support::stay_busy(p, c.busy_cycles);
    // The count goes down before the block is issued, so a count of 3 gives four completions in
    // all: the first one and three repeats.
    if (c.reissue_count > 0) {
        --c.reissue_count;
        // The block it was called for: DS is its segment, and it is the first block.
        c.issue = 0;
        issue(p);
    }
    --c.depth;
    return pc::Return::far_return;
}

pc::Return listener_second(pc::Platform& p) {
    Caller& c = caller_of(p);
    ++c.second_phases;
    c.second_with_interrupts = (p.registers().flags & pc::FLAG_INTERRUPT) != 0;
    return pc::Return::far_return;
}

// The first phase of a delivery: the driver shows the frame's header and the data length in CX,
// and the listener answers where the data is to go. The answer is DS:BX for the buffer, CX for its
// room and ES:DX for the routine to call once the data is there.
pc::Return listener_first(pc::Platform& p) {
    Caller& c = caller_of(p);
    pc::Registers& r = p.registers();
    ++c.first_phases;
    c.first_length = r.cx;
    c.first_with_interrupts = (r.flags & pc::FLAG_INTERRUPT) != 0;
    // BX points at the frame's first byte, the LLAP destination node, and the copy starts one byte
    // before it. In first_header the destination is therefore at index 1, the source at 2 and the
    // LLAP type at 3.
    const pc::FarAddress frame{r.ds, static_cast<std::uint16_t>(r.bx - 1)};
    for (std::uint16_t i = 0; i < sizeof c.first_header; ++i)
        c.first_header[i] = p.peek8(frame.plus(i));
    r.ds = CALLER_DATA;
    r.bx = pc::near_offset(p, CALLER_DATA, c.received);
    r.cx = c.room;
    // ES:DX is 4000:0300, where SetUp binds listener_second; the two must change together.
    r.es = CALLER_CODE;
    r.dx = 0x0300;
    return pc::Return::far_return;
}

// These offsets go into the parameter blocks as the program's far pointers, and SetUp binds the
// routines at the same places.
constexpr std::uint16_t COMPLETION_OFFSET = 0x0100;
constexpr std::uint16_t LISTENER_OFFSET = 0x0200;

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
// The status is the signed little-endian word at offset 2 of a block, so bytes FF FF read as -1.
std::int16_t status_of(const std::uint8_t* block) {
    return static_cast<std::int16_t>(block[2] | block[3] << 8);
}

// A PC with the driver on COM1, joined to a network segment. A frame from the driver passes
// through the UART, far_end and serial_port to the segment, where the host and test_port hear it;
// frames for the driver come back the same way. Members are built in the order they are declared,
// and each refers to ones above it, so the order matters.
struct CommandsTest : ::testing::Test {
    test_support::Checked<machine::VirtualPc> vpc;
    Machine& pc = vpc.machine();
    machine::Uart uart{pc, machine::COM1, machine::UartModel::ns16550a};
    atalk_card::MachineClock clock{pc};
    atalk::Segment segment{clock, 5};
    std::unique_ptr<atalk::Link> serial_port = segment.attach();
    std::unique_ptr<atalk::Link> host_port = segment.attach();
    std::unique_ptr<atalk::Link> test_port = segment.attach();
    atalk_card::SerialLinkInPc far_end{uart, *serial_port};
    atalk::Node host{clock, *host_port, atalk::NodeSettings{.preferred_node = 0x50}};
    DriverRig& rig = data_of<DriverRig>(pc);
    // A segment starts at 16 times its number, hence the shift by 4: 0x4100 lies at linear
    // 0x41000, the address that caller_of reaches through the platform.
    Caller& caller = *reinterpret_cast<Caller*>(pc.memory().host_pointer(CALLER_DATA << 4));
    std::vector<Bytes> heard;

    void SetUp() override {
        the_machine = &pc;
        // The rig is cleared before the hooks are set, because hook_vector's result is stored in
        // it further down; clearing it later would lose the earlier timer handler.
        rig = DriverRig{};
        std::memset(&caller, 0, sizeof caller);
        caller.room = sizeof caller.received;
        test_port->set_receiver([this](const atalk::Frame& f) { heard.push_back(f); });
        pc.set_hard_limit(900 * SECOND);
        // The driver: its entry with the signature 16 bytes before it, its hooks.
        pc.memory().write_block(
            pc::FarAddress{test_support::CODE_SEGMENT, ENTRY_OFFSET - 16}.linear(), "AppleTalk", 9);
        pc.bind(test_support::routine_at(ENTRY_OFFSET), driver_entry, "LTDRIVER");
        pc.set_vector(DRIVER_VECTOR, test_support::routine_at(ENTRY_OFFSET));
        // Vector 0x0C is IRQ 4, the interrupt line of COM1.
        test_support::hook_vector(pc, 0x0C, 0x0100, driver_serial_interrupt);
        rig.previous_timer =
            test_support::hook_vector(pc, machine::vectors::TIMER, 0x0200, driver_timer_hook);
        // The caller's routines.
        pc.bind(pc::FarAddress{CALLER_CODE, COMPLETION_OFFSET}, completion, "caller");
        pc.bind(pc::FarAddress{CALLER_CODE, LISTENER_OFFSET}, listener_first, "caller");
        pc.bind(pc::FarAddress{CALLER_CODE, 0x0300}, listener_second, "caller");
        pc.bind(pc::FarAddress{CALLER_CODE, 0x0400}, issue, "caller");
        host.start();
    }
    // Starts the driver and, unless told not to, lets the machine run in steps of a tenth of a
    // second until the link has its node, for ten virtual seconds at most. Commands that need a
    // node can be issued only after that.
    void start_driver(bool wait_for_node = true) {
        test_support::call_routine(pc, 0x0300, driver_start);
        if (!wait_for_node)
            return;
        for (int i = 0; i < 100 && !ltdriver::link_ready(rig.driver.link); ++i)
            pc.run_for(SECOND / 10);
        ASSERT_TRUE(ltdriver::link_ready(rig.driver.link));
        ASSERT_TRUE(host.ready());
    }
    std::uint8_t* block(int i) { return caller.blocks[i]; }
    // Issues block i as the program would, and gives its status.
    std::int16_t issue_block(int i, std::uint16_t command) {
        put16(block(i), command);
        put16(block(i) + 2, 0xFFFF); // "not processed" until the driver says otherwise
        caller.issue = static_cast<std::uint16_t>(i);
        // The call returns when the program's issue routine does. A synchronous command has then
        // run to its end, while an asynchronous one has only been accepted and its final status
        // must be read again later.
        pc.call_far(pc::FarAddress{CALLER_CODE, 0x0400});
        return status_of(block(i));
    }
    void set_completion(int i) {
        put16(block(i) + 4, COMPLETION_OFFSET);
        put16(block(i) + 6, CALLER_CODE);
    }
    // The time at offset 12 is in quarter seconds: 8 units are two seconds, 180 are 45.
    std::int16_t start_timer(int i, std::uint16_t units) {
        set_completion(i);
        put16(block(i) + 12, units);
        return issue_block(i, ltdriver::CMD_TIMER);
    }
    // The listener's far pointer goes in at offset 14 and the driver gives the socket's number
    // back in byte 12. A failure is reported but does not stop the test here, so the number counts
    // only if the status was 0.
    std::uint8_t open_socket(int i = 1) {
        put16(block(i) + 14, LISTENER_OFFSET);
        put16(block(i) + 16, CALLER_CODE);
        EXPECT_EQ(issue_block(i, ltdriver::CMD_OPEN_SOCKET), 0);
        return block(i)[12];
    }

    // The entity at offset 22, as three length-prefixed parts in the caller's buffer.
    void set_entity(int i, const std::string& object, const std::string& type,
                    const std::string& zone) {
        // The name starts at 300, well clear of the 100 bytes at the start of the same buffer that
        // lookup offers for matches. "a", "Tester", "*" are laid down as 1 'a' 6 "Tester" 1 '*'.
        std::uint8_t* at = caller.buffer + 300;
        for (const std::string* part : {&object, &type, &zone}) {
            *at++ = static_cast<std::uint8_t>(part->size());
            std::memcpy(at, part->data(), part->size());
            at += part->size();
        }
        put16(block(i) + 22, pc::near_offset(pc, CALLER_DATA, caller.buffer + 300));
        put16(block(i) + 24, CALLER_DATA);
    }
    // Looks up the name that set_entity left in block i, so that must be called first. The
    // interval is in quarter seconds and count is the number of requests sent; the two together
    // bound the wait, 2 and 3 giving one and a half seconds.
    std::int16_t lookup(int i, bool async, std::uint8_t interval, std::uint8_t count) {
        set_completion(i);
        put16(block(i) + 12, 1); // one match wanted
        put16(block(i) + 14, pc::near_offset(pc, CALLER_DATA, caller.buffer));
        put16(block(i) + 16, CALLER_DATA);
        put16(block(i) + 18, 100);
        block(i)[20] = interval;
        block(i)[21] = count;
        return issue_block(i, async ? ltdriver::CMD_NBP_LOOKUP | ltdriver::CMD_ASYNC
                                    : ltdriver::CMD_NBP_LOOKUP);
    }
    atalk::NbpService host_nbp{clock, host, nullptr, ""};
};

TEST_F(CommandsTest, NetworkInformationGivesTheNodeAndAnUnknownCommandIsLeftAlone) {
    start_driver();
    put16(block(0) + 14, pc::near_offset(pc, CALLER_DATA, caller.buffer));
    put16(block(0) + 16, CALLER_DATA);
    put16(block(0) + 18, 4);
    std::memset(caller.buffer, 0xAA, 8);
    EXPECT_EQ(issue_block(0, ltdriver::CMD_NETWORK_INFO), 0);
    // The block offers four bytes, and the fifth must keep its 0xAA: the driver writes no further
    // than the length it was given. No router has been heard, so the network is 0.
    EXPECT_EQ(Bytes(caller.buffer, caller.buffer + 5), (Bytes{0, 0, PC_NODE, 0, 0xAA}));
    EXPECT_EQ(issue_block(1, ltdriver::CMD_INITIALISE), 0);
    // The -1 is the 0xFFFF that issue_block put there: the driver does not touch the status of a
    // command it does not know, so the program can tell that nobody handled it.
    EXPECT_EQ(issue_block(2, 0x0042), -1);
}

TEST_F(CommandsTest, ATimerCompletesWithinATickOfItsTimeAndNeverDrifts) {
    start_driver();
    const std::uint64_t issued = pc.now();
    ASSERT_EQ(start_timer(0, 180), 0);
    pc.run_for(46 * SECOND);
    ASSERT_EQ(caller.completions, 1u);
    // 180 quarter seconds are 45 seconds. The driver looks at its timers on ticks, so the
    // completion may come up to one tick late, but never early.
    const std::uint64_t exact = issued + 180 * SECOND / 4;
    EXPECT_GE(caller.completed_at[0], exact);
    EXPECT_LE(caller.completed_at[0], exact + Machine::TICK_CYCLES);
    EXPECT_EQ(caller.completion_ds, CALLER_DATA);
    EXPECT_TRUE(caller.completion_with_interrupts);
}

TEST_F(CommandsTest, ACompletionThatReissuesItsBlockGetsItAgainOnePeriodOn) {
    start_driver();
    caller.reissue_count = 3;
    const std::uint64_t issued = pc.now();
    ASSERT_EQ(start_timer(0, 8), 0); // two seconds
    pc.run_for(10 * SECOND);
    ASSERT_EQ(caller.completions, 4u);
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t exact = issued + static_cast<std::uint64_t>(i + 1) * 2 * SECOND;
        // Each new period starts only when the completion issues the block again, so lateness adds
        // up: the first completion may be two ticks late, the fourth eight.
        EXPECT_LE(caller.completed_at[i], exact + 2 * (i + 1) * Machine::TICK_CYCLES) << i;
        EXPECT_GE(caller.completed_at[i], exact - Machine::TICK_CYCLES) << i;
    }
}

TEST_F(CommandsTest, CompletionsComeOneAtATime) {
    start_driver();
    caller.busy_cycles = 3 * Machine::TICK_CYCLES; // each runs across three ticks
    ASSERT_EQ(start_timer(0, 4), 0);
    ASSERT_EQ(start_timer(1, 4), 0);
    // The first two timers fall due together at one second and each completion takes about 0.16 s,
    // so the third, due at 1.25 s, comes while the second is still running and has to wait for it.
    ASSERT_EQ(start_timer(2, 5), 0);
    pc.run_for(5 * SECOND);
    EXPECT_EQ(caller.completions, 3u);
    EXPECT_EQ(caller.deepest, 1u);
}

TEST_F(CommandsTest, ACancelledTimerNeverCompletesAndAHeldBlockIsRefused) {
    start_driver();
    ASSERT_EQ(start_timer(0, 8), 0);
    // The refused issue rewrites the command and status words of a block that the driver still
    // holds, yet the timer stays armed, as the cancel below shows by succeeding.
    EXPECT_EQ(start_timer(0, 8), ltdriver::ST_BLOCK_HELD);
    // A cancel names its timer by the far pointer to the timer's own block, given at offset 14 of
    // another block.
    put16(block(1) + 14, pc::near_offset(pc, CALLER_DATA, block(0)));
    put16(block(1) + 16, CALLER_DATA);
    EXPECT_EQ(issue_block(1, ltdriver::CMD_CANCEL_TIMER), 0);
    EXPECT_EQ(issue_block(1, ltdriver::CMD_CANCEL_TIMER), ltdriver::ST_NOT_ARMED);
    pc.run_for(4 * SECOND);
    EXPECT_EQ(caller.completions, 0u);
}

TEST_F(CommandsTest, SocketsOpenOnlyWithANodeAndCloseOnce) {
    // Without the wait, the link is still acquiring its node number, and a socket cannot be opened
    // before that is settled.
    start_driver(false);
    put16(block(1) + 14, LISTENER_OFFSET);
    put16(block(1) + 16, CALLER_CODE);
    EXPECT_EQ(issue_block(1, ltdriver::CMD_OPEN_SOCKET), ltdriver::ST_NOT_READY);
    start_driver();
    // Numbers are given out from 128, the start of DDP's dynamic range, and the lowest free one is
    // taken, so 128 comes round again once it has been closed.
    EXPECT_EQ(open_socket(1), 128);
    EXPECT_EQ(open_socket(2), 129);
    block(3)[12] = 128;
    EXPECT_EQ(issue_block(3, ltdriver::CMD_CLOSE_SOCKET), 0);
    EXPECT_EQ(issue_block(3, ltdriver::CMD_CLOSE_SOCKET), ltdriver::ST_NOT_OPEN);
    EXPECT_EQ(open_socket(1), 128);
}

TEST_F(CommandsTest, ADatagramInEachHeaderFormReachesItsSocketThroughBothPhases) {
    start_driver();
    const std::uint8_t socket = open_socket();
    for (const auto checksum : {atalk::DdpChecksum::none, atalk::DdpChecksum::compute}) {
        // Both rounds use the same socket and the same Caller, so the counts start again at 0 for
        // each header form.
        caller.first_phases = caller.second_phases = 0;
        atalk::DdpDatagram d;
        d.dst = {0, PC_NODE, socket};
        d.src = {0, host.node_number(), 0x81};
        d.ddp_type = 0xA8;
        d.data = {0x00, 0x01, 0x02, 0x00, 0xFF};
        // A short header without a checksum, a long one with it.
        ASSERT_EQ(host.send(d, checksum), atalk::NodeError::none);
        pc.run_for(SECOND / 5);
        EXPECT_EQ(caller.first_phases, 1u);
        EXPECT_EQ(caller.second_phases, 1u);
        EXPECT_EQ(caller.first_length, 5);
        // The first phase runs inside the serial interrupt with interrupts off and so must be
        // short; the second runs with them on.
        EXPECT_FALSE(caller.first_with_interrupts);
        EXPECT_TRUE(caller.second_with_interrupts);
        EXPECT_EQ(Bytes(caller.received, caller.received + 5), d.data);
        // The frame lies behind DS:BX: LLAP header, then DDP's.
        EXPECT_EQ(caller.first_header[1], PC_NODE);
        EXPECT_EQ(caller.first_header[3], checksum == atalk::DdpChecksum::none
                                              ? atalk::LLAP_TYPE_DDP_SHORT
                                              : atalk::LLAP_TYPE_DDP_LONG);
    }
}

TEST_F(CommandsTest, ABadDdpChecksumIsDroppedAndCounted) {
    start_driver();
    const std::uint8_t socket = open_socket();
    atalk::DdpDatagram d;
    d.dst = {0, PC_NODE, socket};
    d.src = {0, 0x60, 0x81};
    d.ddp_type = 0xA8;
    d.data = {1, 2, 3};
    Bytes frame = *atalk::encode_llap(*atalk::encode_ddp_long(d, atalk::DdpChecksum::compute));
    // The last byte is data that the checksum covers; changing it after encoding leaves a sum that
    // no longer fits.
    frame.back() ^= 0x10;
    test_port->send(frame);
    pc.run_for(SECOND / 5);
    EXPECT_EQ(caller.first_phases, 0u);
    EXPECT_EQ(rig.driver.counts.bad_checksum, 1);
}

TEST_F(CommandsTest, ADdpWriteIsCopiedWhenIssuedAndItsCompletionFollows) {
    start_driver();
    std::vector<atalk::ReceivedDdp> got;
    ASSERT_TRUE(host.open_socket(0x42, [&](const atalk::ReceivedDdp& r) { got.push_back(r); }));
    const std::uint8_t socket = open_socket();
    std::uint8_t* b = block(0);
    b[8] = 0;
    b[9] = 0; // network 0, as on the wire
    b[10] = host.node_number();
    b[11] = 0x42;
    b[12] = socket;
    b[13] = 0xA8;
    put16(b + 14, pc::near_offset(pc, CALLER_DATA, caller.buffer));
    put16(b + 16, CALLER_DATA);
    put16(b + 18, 3);
    b[20] = 1; // with a checksum
    set_completion(0);
    caller.buffer[0] = 'a';
    caller.buffer[1] = 'b';
    caller.buffer[2] = 'c';
    EXPECT_EQ(issue_block(0, ltdriver::CMD_DDP_WRITE | ltdriver::CMD_ASYNC), 0);
    // The program may reuse its buffer as soon as the call returns, so the network must still see
    // 'a' here and not 'X'.
    caller.buffer[0] = 'X'; // reused at once
    pc.run_for(SECOND / 5);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].datagram.data, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(got[0].header, atalk::DdpHeader::long_header);
    EXPECT_TRUE(got[0].checksum.has_value());
    EXPECT_EQ(got[0].datagram.src, (atalk::DdpAddress{0, PC_NODE, socket}));
    EXPECT_EQ(caller.completions, 1u);
    // A datagram carries at most 586 bytes of data, so 587 is the first length to be refused.
    put16(b + 18, 587);
    EXPECT_EQ(issue_block(0, ltdriver::CMD_DDP_WRITE), ltdriver::ST_TOO_LONG);
}

TEST_F(CommandsTest, EchoRequestsOnSocket4AreAnswered) {
    start_driver();
    atalk::DdpDatagram d;
    d.dst = {0, PC_NODE, 4};
    d.src = {0, 0x60, 0x83};
    d.ddp_type = atalk::DDP_TYPE_AEP;
    // The first data byte is the echo function, 1 for a request and 2 for a reply; the rest must
    // come back unchanged.
    d.data = {1, 'e', 'c', 'h', 'o'};
    test_port->send(*atalk::encode_llap(*atalk::encode_ddp_short(d)));
    pc.run_for(SECOND / 5);
    ASSERT_FALSE(heard.empty());
    const auto reply = atalk::decode_ddp(*atalk::decode_llap(heard.back()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->datagram.dst, (atalk::DdpAddress{0, 0x60, 0x83}));
    EXPECT_EQ(reply->datagram.src.socket, 4);
    EXPECT_EQ(reply->datagram.data, (Bytes{2, 'e', 'c', 'h', 'o'}));
}

TEST_F(CommandsTest, ARegisteredNameIsFoundByALookupOnTheNetwork) {
    start_driver();
    const std::uint8_t socket = open_socket();
    block(2)[12] = socket;
    set_entity(2, "Lt Driver", "Tester", "*");
    ASSERT_EQ(issue_block(2, ltdriver::CMD_NBP_REGISTER), 0);
    std::vector<atalk::NbpMatch> found;
    // NBP compares names without regard to case and "=" matches any type, so "lt driver" finds "Lt
    // Driver", which comes back in the spelling it was registered with.
    host_nbp.lookup(atalk::Entity{"lt driver", "=", "*"}, atalk::LookupSettings{},
                    [&](const std::vector<atalk::NbpMatch>& m) { found = m; });
    pc.run_for(2 * SECOND);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, (atalk::DdpAddress{0, PC_NODE, socket}));
    EXPECT_EQ(found[0].entity.object, "Lt Driver");
    EXPECT_EQ(found[0].entity.type, "Tester");
    // Removed, it is found no more.
    ASSERT_EQ(issue_block(2, ltdriver::CMD_NBP_REMOVE), 0);
    EXPECT_EQ(issue_block(2, ltdriver::CMD_NBP_REMOVE), ltdriver::ST_NOT_FOUND);
    found.clear();
    host_nbp.lookup(atalk::Entity{"lt driver", "=", "*"}, atalk::LookupSettings{},
                    [&](const std::vector<atalk::NbpMatch>& m) { found = m; });
    pc.run_for(4 * SECOND);
    EXPECT_TRUE(found.empty());
}

TEST_F(CommandsTest, NamesThatCannotBeRegisteredAreRefused) {
    start_driver();
    const std::uint8_t socket = open_socket();
    block(2)[12] = socket;
    // "=" is a wildcard in lookups and so cannot be a name, and a part holds at most 32
    // characters, which makes 33 the first length refused.
    set_entity(2, "=", "Tester", "*");
    EXPECT_EQ(issue_block(2, ltdriver::CMD_NBP_REGISTER), ltdriver::ST_BAD_NAME);
    set_entity(2, std::string(33, 'x'), "Tester", "*");
    EXPECT_EQ(issue_block(2, ltdriver::CMD_NBP_REGISTER), ltdriver::ST_BAD_NAME);
    set_entity(2, "a", "Tester", "*");
    block(2)[12] = 200;
    EXPECT_EQ(issue_block(2, ltdriver::CMD_NBP_REGISTER), ltdriver::ST_NOT_OPEN);
    block(2)[12] = socket;
    EXPECT_EQ(issue_block(2, ltdriver::CMD_NBP_REGISTER), 0);
    // The same name as "a" of type "Tester" apart from case, hence already taken.
    set_entity(2, "A", "TESTER", "*");
    EXPECT_EQ(issue_block(2, ltdriver::CMD_NBP_REGISTER), ltdriver::ST_REFUSED); // taken
}

TEST_F(CommandsTest, AnAsynchronousLookupFindsANameAndCompletes) {
    start_driver();
    ASSERT_EQ(host.open_socket(0x45, [](const atalk::ReceivedDdp&) {}).ok(), true);
    ASSERT_EQ(host_nbp.register_name(atalk::Entity{"00001234", "KelvoMC", "*"}, 0x45),
              atalk::RegisterError::none);
    set_entity(0, "00001234", "kelvomc", "*");
    ASSERT_EQ(lookup(0, true, 4, 3), 0);
    // The block belongs to the driver until its completion, so a second issue of it is refused
    // while the first lookup goes on.
    EXPECT_EQ(lookup(0, true, 4, 3), ltdriver::ST_BLOCK_HELD);
    pc.run_for(2 * SECOND);
    ASSERT_EQ(caller.completions, 1u);
    EXPECT_EQ(status_of(block(0)), 0);
    // One match as the driver stores it: network, node, socket and enumerator, then the three
    // parts of the name, each behind its length. The type has the registered spelling "KelvoMC",
    // not the one that was asked for.
    const Bytes expected = {0,    0,   host.node_number(),
                            0x45, 0,   8,
                            '0',  '0', '0',
                            '0',  '1', '2',
                            '3',  '4', 7,
                            'K',  'e', 'l',
                            'v',  'o', 'M',
                            'C',  1,   '*'};
    EXPECT_EQ(Bytes(caller.buffer, caller.buffer + expected.size()), expected);
}

TEST_F(CommandsTest, ASynchronousLookupThatNothingAnswersEndsAfterItsRetries) {
    start_driver();
    set_entity(0, "nobody", "Here", "*");
    std::size_t lookups_before = 0;
    const std::uint64_t issued = pc.now();
    EXPECT_EQ(lookup(0, false, 2, 3), ltdriver::ST_NOT_FOUND);
    // Three LkUps half a second apart, then the last interval.
    EXPECT_GE(pc.now() - issued, 3 * SECOND / 2 - Machine::TICK_CYCLES);
    EXPECT_LE(pc.now() - issued, 3 * SECOND / 2 + Machine::TICK_CYCLES);
    // In a short-header frame the LLAP header takes 3 bytes and DDP's 5, so the DDP type is at 7
    // and the data begins at 8. A broadcast with DDP type 2 (NBP) and function 2 in the high half
    // of byte 8 is a lookup; the size is tested first because byte 8 may not exist.
    for (const Bytes& f : heard)
        lookups_before += f.size() > 8 && f[0] == 0xFF && f[7] == 2 && (f[8] >> 4) == 2;
    EXPECT_EQ(lookups_before, 3u);
}

TEST_F(CommandsTest, WithARouterHeardALookupGoesAsABroadcastRequestToIt) {
    start_driver();
    // The test's port is a router, node 0x70 of network 0x0102.
    atalk::DdpDatagram rtmp;
    rtmp.dst = {0, 0xFF, 1};
    rtmp.src = {0, 0x70, 1};
    rtmp.ddp_type = 1;
    // The sender's network, high byte first, the length of its node number in bits, and the node
    // number. From this broadcast alone the driver learns its network and its router.
    rtmp.data = {0x01, 0x02, 8, 0x70};
    test_port->send(*atalk::encode_llap(*atalk::encode_ddp_short(rtmp)));
    pc.run_for(SECOND / 5);
    EXPECT_EQ(rig.driver.network, 0x0102);
    EXPECT_EQ(rig.driver.router, 0x70);
    // Cleared so that the first frame heard after this is the one that the lookup sends.
    heard.clear();
    set_entity(0, "far", "Away", "*");
    ASSERT_EQ(lookup(0, true, 4, 2), 0);
    pc.run_for(SECOND / 5);
    ASSERT_FALSE(heard.empty());
    const auto brrq = atalk::decode_ddp(*atalk::decode_llap(heard.front()));
    ASSERT_TRUE(brrq);
    EXPECT_EQ(heard.front()[0], 0x70); // to the router, not a broadcast
    // A short header: the router is on this network.
    EXPECT_EQ(brrq->datagram.dst, (atalk::DdpAddress{0, 0x70, 2}));
    const auto request = atalk::decode_nbp(brrq->datagram.data);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->function, atalk::NbpFunction::broadcast_request);
    // The named node answers, on the router's other network.
    atalk::NbpPacket reply{atalk::NbpFunction::lookup_reply,
                           request->id,
                           {atalk::NbpTuple{0x0203, 0x11, 0x80, 0, {"far", "Away", "Zone B"}}}};
    atalk::DdpDatagram answer;
    answer.dst = {0x0102, PC_NODE, 2};
    // The answer comes from another network, so it needs the long header, the one form that
    // carries network numbers.
    answer.src = {0x0203, 0x11, 2};
    answer.ddp_type = 2;
    answer.data = *atalk::encode_nbp(reply);
    Bytes frame = *atalk::encode_llap(*atalk::encode_ddp_long(answer, atalk::DdpChecksum::compute));
    // Byte 1 is the LLAP source node. The DDP checksum does not cover the LLAP header, so it still
    // fits after this change.
    frame[1] = 0x70; // it comes through the router
    test_port->send(frame);
    pc.run_for(SECOND / 2);
    ASSERT_EQ(caller.completions, 1u);
    EXPECT_EQ(status_of(block(0)), 0);
    EXPECT_EQ(Bytes(caller.buffer, caller.buffer + 5), (Bytes{0x02, 0x03, 0x11, 0x80, 0}));
    // 50 s without RTMP: the router and its network are forgotten.
    pc.run_for(51 * SECOND);
    EXPECT_EQ(rig.driver.router, 0);
    EXPECT_EQ(rig.driver.network, 0);
}

} // namespace
