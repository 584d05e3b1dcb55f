// The AppleTalk driver in the virtual PC, driven as a program drives it: parameter blocks in
// the program's memory, the driver's software interrupt, completion routines called back with
// DS on the block's segment, one at a time, from the driver's hook of the PC timer.
#include "atalk/segment.h"
#include "atalk_card/driver.h"
#include "machine/bios_data_area.h"
#include "tests/support/fault_check.h"
#include "workstation/workstation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace atalk_card;
using machine::Machine;

// A PC with a small program of the test's own: a block of memory with parameter blocks in
// it and call-back routines bound in it, issuing them through the driver's interrupt. At its
// end it checks that no fault was reported (tests/support/fault_check.h).
struct ProgramInPc {
    // The workstation with its driver on an in-process segment.
    explicit ProgramInPc(const DriverSettings& settings) : ws(with_driver(settings)) {}
    // The check runs in the destructor body, while the workstation and its fault log still exist.
    // Members of derived rigs, such as the peer node, are gone by then.
    ~ProgramInPc() { end_check.at_end(m().faults()); }
    // The call-back records keep a plain pointer to the rig, so it must not be copied to another
    // place.
    ProgramInPc(const ProgramInPc&) = delete;
    ProgramInPc& operator=(const ProgramInPc&) = delete;
    // The test provokes faults and asserts on them itself.
    void expect_faults() { end_check.expect_faults(); }
    // Static because it is called while ws is being initialised, before there is a workstation to
    // ask.
    static workstation::WorkstationConfig with_driver(const DriverSettings& settings) {
        workstation::WorkstationConfig config;
        config.atalk = workstation::AtalkNetwork{.driver = settings};
        return config;
    }
    AtalkDriver& driver() { return *ws.atalk_card(); }
    // After the driver has taken its memory, as a program loaded later would.
    void load_program(std::uint16_t paragraphs) {
        // The block belongs to the shell's PSP. Until this has run, program is 0 and at() would
        // give addresses at the bottom of memory.
        program = ws.dos().allocate(paragraphs, ws.dos().shell_psp()).segment;
    }
    Machine& m() { return ws.machine(); }
    pc::FarAddress at(std::uint16_t offset) const { return {program, offset}; }
    // Hands DS:BX to the driver as the address of the block and puts all registers back
    // afterwards. The restore matters when a completion routine issues a block, since it runs in
    // the middle of other code. The interrupt number is fixed, so a driver set to another vector
    // is not reached from here.
    void issue(pc::FarAddress block) {
        pc::Registers& r = m().registers();
        const pc::Registers saved = r;
        r.ds = block.segment;
        r.bx = block.offset;
        m().interrupt(0x5C);
        r = saved;
    }
    // The status is the signed word at offset 2; the driver's refusals and failures are read as
    // negative numbers such as -123.
    std::int16_t status(pc::FarAddress block) {
        return static_cast<std::int16_t>(m().memory().read16(block.plus(2)));
    }
    // 32 bytes cover each field the tests use, the last being the entity pointer's segment at
    // offset 24. Blocks are spaced at least 0x40 apart, so clearing one leaves its neighbour
    // alone.
    void clear(pc::FarAddress block) {
        for (std::uint16_t i = 0; i < 32; ++i)
            m().memory().write8(block.plus(i), 0);
    }
    // A cleared block with its command, completion routine and timer units.
    void block(pc::FarAddress at, std::uint16_t command, pc::FarAddress completion = {},
               std::uint16_t units = 0) {
        // The command is at offset 0, the completion's offset and segment at 4 and 6, and the time
        // at 12 in quarter seconds: 2 is half a second and 180 is 45 seconds. A default completion
        // is a null address.
        machine::Memory& memory = m().memory();
        clear(at);
        memory.write16(at, command);
        memory.write16(at.plus(4), completion.offset);
        memory.write16(at.plus(6), completion.segment);
        memory.write16(at.plus(12), units);
    }
    // Machine time is counted in PIT input clocks, so seconds are scaled by that rate. This is
    // virtual time and does not depend on the speed of the host.
    void run_seconds(double s) {
        ws.foreground().run_until(m().now() +
                                  static_cast<std::uint64_t>(s * machine::PIT_INPUT_HZ));
    }
    // The BIOS tick count advances about 18.2 times a second and only when the timer interrupt is
    // served, so it measures time as the program sees it.
    std::uint32_t bios_ticks() { return m().memory().read32(machine::bda::at(0x6C)); }

    workstation::Workstation ws;
    std::uint16_t program = 0;
    test_support::FaultCheck end_check;
};

// The driver without a network.
struct Rig : ProgramInPc {
    // 0x40 paragraphs are 1024 bytes, so offsets up to 0x3FF belong to the program.
    explicit Rig(DriverSettings settings = {}) : ProgramInPc(settings) { load_program(0x40); }
};

TEST(Driver, SitsAtItsVectorWithItsSignatureBeforeTheEntry) {
    Rig rig;
    // The vector leads to the entry point itself, and the nine characters start 16 bytes before
    // it. A program can thus recognise the driver without calling it.
    const pc::FarAddress entry = rig.m().vector(0x5C);
    EXPECT_EQ(entry.segment, rig.driver().segment());
    std::string signature;
    for (std::uint16_t i = 0; i < 9; ++i)
        signature.push_back(static_cast<char>(rig.m().memory().read8(
            pc::FarAddress{entry.segment, static_cast<std::uint16_t>(entry.offset - 16 + i)})));
    EXPECT_EQ(signature, "AppleTalk");

    Rig elsewhere(DriverSettings{.vector = std::uint8_t{0x70}});
    EXPECT_EQ(elsewhere.m().vector(0x70).segment, elsewhere.driver().segment());
    Rig none(DriverSettings{.vector = std::nullopt});
    EXPECT_FALSE(none.driver().loaded());
}

// One row sets what the driver is told to answer to the two commands and what the program should
// then read. The label becomes the test's name, so it may hold only letters, digits and
// underscores.
struct NetworkCase {
    const char* label;
    std::int16_t network_info;
    std::int16_t initialise;
    std::int16_t first_answer; // to command 3 with -1 preset
    std::int16_t after_init;   // command 1's status, then command 3 again
};

class DriverNetwork : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(DriverNetwork, CommandThreeAndOneAnswerAsSet) {
    const NetworkCase& c = GetParam();
    Rig rig(
        DriverSettings{.network_info_status = c.network_info, .initialise_status = c.initialise});
    const pc::FarAddress info = rig.at(0x100), init = rig.at(0x140);
    rig.block(info, COMMAND_NETWORK_INFO);
    // Preset to -1, a value different from the OK and -123 answers, so either of those must have
    // been written by the driver.
    rig.m().memory().write16(info.plus(2), 0xFFFF);
    // The little-endian 32-bit write puts the offset 0x200 at 14 and the segment at 16, the same
    // far pointer layout that the other blocks fill with two 16-bit writes.
    rig.m().memory().write32(info.plus(14),
                             (static_cast<std::uint32_t>(rig.program) << 16) | 0x200);
    rig.m().memory().write16(info.plus(18), 100);
    rig.issue(info);
    EXPECT_EQ(rig.status(info), c.first_answer);
    rig.block(init, COMMAND_INITIALISE);
    rig.issue(init);
    EXPECT_EQ(rig.status(init), c.after_init);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DriverNetwork,
    ::testing::Values(NetworkCase{"Ready", STATUS_OK, STATUS_OK, STATUS_OK, STATUS_OK},
                      NetworkCase{"NotProcessed", STATUS_NOT_PROCESSED, STATUS_OK, -1, STATUS_OK},
                      NetworkCase{"NeedsInitialising", STATUS_NOT_INITIALISED, STATUS_OK, -123,
                                  STATUS_OK},
                      NetworkCase{"InitialisingFails", STATUS_NOT_INITIALISED, -7, -123, -7}),
    [](const auto& instance) { return std::string(instance.param.label); });

// The program's timer completion: counts, notes DS and the BIOS tick, and issues its block
// again with 180 units, as a session timer does.
struct TimerSeen {
    // Completion routines are plain functions without a context argument, so they leave what they
    // saw in a file-level record that the fixture resets for each test.
    std::vector<std::uint32_t> ticks;
    std::vector<std::uint16_t> ds;
    Rig* rig = nullptr;
    pc::FarAddress block;
    bool rearm = true;
    std::uint64_t busy_cycles = 0;
};
TimerSeen seen;

pc::Return on_timer(pc::Platform& p) {
    seen.ticks.push_back(seen.rig->bios_ticks());
    seen.ds.push_back(p.registers().ds);
    // The port reads are what lets virtual time pass inside the call-back; host code alone would
    // take none. PIT_INPUT_HZ of them are reckoned as about one second.
    if (seen.busy_cycles > 0) // a banner's worth of work, interrupts enabled
        for (std::uint64_t i = 0; i < seen.busy_cycles; ++i)
            p.in8(0x61);
    if (seen.rearm) {
        // Only the time is written again; command and completion are still in the block. Issuing
        // it from its own completion works because the driver has let go of the block by then. A
        // block still held would be answered with STATUS_BLOCK_HELD.
        p.poke16(seen.block.plus(12), 180);
        seen.rig->issue(seen.block);
    }
    return pc::Return::far_return;
}

// The driver's timers met by a program whose routine at 0x10 is on_timer, with a fresh record.
struct DriverTimer : ::testing::Test {
    // The members are ready before this body runs, and routine comes after rig because it is
    // computed from the program's segment. The record is replaced before any timer is issued, so
    // results of an earlier test cannot show through.
    DriverTimer() {
        rig.m().bind(routine, on_timer, "program");
        seen = TimerSeen{};
        seen.rig = &rig;
    }
    Rig rig;
    const pc::FarAddress routine = rig.at(0x10);
};

TEST_F(DriverTimer, CompletesAfterItsUnitsAndAgainEveryPeriodWithDsOnTheBlock) {
    seen.block = rig.at(0x100);
    rig.block(seen.block, COMMAND_TIMER, routine, 2);
    const std::uint32_t start = rig.bios_ticks();
    rig.issue(seen.block);
    // OK here means that the timer was accepted, not that it has run out; the completion is what
    // tells the program that.
    EXPECT_EQ(rig.status(seen.block), STATUS_OK);
    rig.ws.foreground().run_until(rig.m().now() + 100 * machine::PIT_INPUT_HZ);
    ASSERT_EQ(seen.ticks.size(), 3u); // at 0.5 s, 45.5 s and 90.5 s
    // Half a second is 9.1 BIOS ticks; 45 s are 819.3: one tick of tolerance.
    EXPECT_NEAR(static_cast<double>(seen.ticks[0] - start), 9.1, 1.0);
    EXPECT_NEAR(static_cast<double>(seen.ticks[1] - seen.ticks[0]), 819.3, 1.0);
    EXPECT_NEAR(static_cast<double>(seen.ticks[2] - seen.ticks[1]), 819.3, 1.0);
    // The routine finds its block's segment in DS at each call, which is how a program's code can
    // reach its data without knowing what was interrupted.
    EXPECT_EQ(seen.ds, (std::vector<std::uint16_t>(3, rig.program)));
}

TEST_F(DriverTimer, CallBacksComeOneAtATime) {
    // Without re-arming, exactly two call-backs can come, one for each block.
    seen.rearm = false;
    seen.busy_cycles = machine::PIT_INPUT_HZ; // a second of work in the first call-back
    const pc::FarAddress first = rig.at(0x100), second = rig.at(0x140);
    rig.block(first, COMMAND_TIMER, routine, 2);
    // The first is due at 0.5 s and works until about 1.5 s, the second is due at 1.0 s. Held
    // back, the second starts about 18 ticks after the first; nested, it would start after about
    // 9.
    rig.block(second, COMMAND_TIMER, routine, 4); // due while the first call-back runs
    rig.issue(first);
    rig.issue(second);
    rig.ws.foreground().run_until(rig.m().now() + 10 * machine::PIT_INPUT_HZ);
    ASSERT_EQ(seen.ticks.size(), 2u);
    // The second waited for the first to return, a second after it began; nested, it would
    // have begun half a second after the first.
    EXPECT_GE(seen.ticks[1] - seen.ticks[0], 18u);
}

TEST_F(DriverTimer, CancelDropsTheCompletionAndRefusalsSayWhy) {
    seen.rearm = false;
    const pc::FarAddress timer = rig.at(0x100), cancel = rig.at(0x140);
    rig.block(timer, COMMAND_TIMER, routine, 2);
    rig.issue(timer);
    rig.block(cancel, COMMAND_CANCEL_TIMER);
    // The cancel block names the timer by the far address of the timer's block, at 14 and 16, so
    // that block is the timer's identity.
    rig.m().memory().write16(cancel.plus(14), timer.offset);
    rig.m().memory().write16(cancel.plus(16), timer.segment);
    rig.issue(cancel);
    EXPECT_EQ(rig.status(cancel), STATUS_OK);
    // The same cancel block is issued again unchanged. The timer is no longer armed, so the answer
    // differs from the first.
    rig.issue(cancel);
    EXPECT_EQ(rig.status(cancel), STATUS_NOT_ARMED);
    // Two seconds is well past the half second at which the cancelled timer was due, so an empty
    // record shows that it was dropped rather than late.
    rig.ws.foreground().run_until(rig.m().now() + 2 * machine::PIT_INPUT_HZ);
    EXPECT_TRUE(seen.ticks.empty());

    // The refusals come from the settings: the driver answers with the configured status for each
    // command, here with a null completion and a cancel that names no timer.
    Rig refusing(DriverSettings{.timer_status = atalk_card::STATUS_REFUSED,
                                .cancel_status = atalk_card::STATUS_REFUSED});
    refusing.block(refusing.at(0x100), COMMAND_TIMER, {}, 2);
    refusing.issue(refusing.at(0x100));
    EXPECT_EQ(refusing.status(refusing.at(0x100)), STATUS_REFUSED);
    refusing.block(refusing.at(0x140), COMMAND_CANCEL_TIMER);
    refusing.issue(refusing.at(0x140));
    EXPECT_EQ(refusing.status(refusing.at(0x140)), STATUS_REFUSED);
}

TEST(DriverDetectors, ABlockIssuedAgainWhileHeldAndACallBackToNothingAreReported) {
    Rig rig;
    const pc::FarAddress timer = rig.at(0x100);
    rig.block(timer, COMMAND_TIMER, rig.at(0x0300), 2); // nothing is bound there
    rig.issue(timer);
    // The second issue writes STATUS_BLOCK_HELD into the held block, but the first timer goes on
    // and still falls due at 0.5 s. That is why the later run of one second reaches the unbound
    // routine.
    rig.issue(timer);
    EXPECT_EQ(rig.status(timer), STATUS_BLOCK_HELD);
    // Must be called before the rig ends, or the check in its destructor would count the provoked
    // faults against the test.
    rig.expect_faults();
    EXPECT_NE(rig.m().faults().summary().find("issued again while the driver still holds it"),
              std::string::npos);
    rig.ws.foreground().run_until(rig.m().now() + machine::PIT_INPUT_HZ);
    EXPECT_NE(rig.m().faults().summary().find("points at nothing"), std::string::npos)
        << rig.m().faults().summary();
}

} // namespace

namespace {

// The driver on an in-process segment with a host node beside it.
struct NetRig : ProgramInPc {
    // The base is built first, so the workstation's clock and segment exist when the peer
    // attaches. Destruction goes the other way: node, link, then the workstation with the segment
    // they use. The program gets 0x80 paragraphs, 2048 bytes, to make room for buffers from 0x400
    // up.
    explicit NetRig(DriverSettings settings = {})
        : ProgramInPc(settings), clock(ws.network_clock()), peer_link(ws.segment()->attach()),
          peer(clock, *peer_link, atalk::NodeSettings{.preferred_node = 200, .seed = 9}) {
        load_program(0x80);
        peer.start();
        // Nodes need time to try out a number before they own it. A datagram sent earlier would
        // have no settled address at either end.
        run_seconds(3); // both acquire their node numbers
    }
    // The listener's far address goes in at 14 and 16, and the driver returns the number of the
    // socket it opened in byte 12. The block at 0x100 is needed only during the call.
    std::uint8_t open(pc::FarAddress listener) {
        const pc::FarAddress block = at(0x100);
        clear(block);
        m().memory().write16(block, COMMAND_OPEN_SOCKET);
        m().memory().write16(block.plus(14), listener.offset);
        m().memory().write16(block.plus(16), listener.segment);
        issue(block);
        // A function that returns a value cannot use ASSERT, so a failure is recorded here and the
        // test carries on with whatever number was read.
        EXPECT_EQ(status(block), STATUS_OK);
        return m().memory().read8(block.plus(12));
    }
    void peer_sends(std::uint8_t socket, std::vector<std::uint8_t> data) {
        atalk::DdpDatagram d;
        // Only the source socket is set; the peer fills in its own node number, which the listener
        // later reads as 200. Network 0 means the local one.
        d.dst = {0, driver().node()->node_number(), socket};
        d.src.socket = 0x90;
        d.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
        d.data = std::move(data);
        peer.send(std::move(d));
    }

    atalk::EventClock& clock;
    std::unique_ptr<atalk::Link> peer_link;
    atalk::Node peer;
};

// What the program's listener saw.
struct ListenerSeen {
    // The first half holds the answers that listener_first is to give, the rest what the two
    // phases were called with. A room of 586 takes the longest DDP data; a room of 0 refuses the
    // datagram.
    NetRig* rig = nullptr;
    std::uint16_t room = 586;
    std::uint16_t answer_offset = 0x400; // where DS:BX of its answer points in its block
    int first_calls = 0, second_calls = 0;
    std::uint16_t first_ds = 0, first_bx = 0, first_cx = 0, second_ds = 0;
    bool interrupts_in_first = true;
    std::vector<std::uint8_t> header; // the 18 bytes from one before DS:BX
    std::uint32_t first_tick = 0;
};
ListenerSeen heard;
constexpr std::uint16_t BUFFER_OFFSET = 0x400;
constexpr std::uint16_t SECOND_PHASE = 0x20;

// First phase. On entry DS:BX points at the frame in the driver's memory and CX holds the length
// of the data. The answer goes back in the same registers: DS:BX is the buffer, CX its room and
// ES:DX the routine for the second phase. Everything must be read before the registers are
// overwritten.
pc::Return listener_first(pc::Platform& p) {
    pc::Registers& r = p.registers();
    ++heard.first_calls;
    heard.first_ds = r.ds;
    heard.first_bx = r.bx;
    heard.first_cx = r.cx;
    heard.interrupts_in_first = (r.flags & pc::FLAG_INTERRUPT) != 0;
    heard.first_tick = heard.rig->bios_ticks();
    heard.header.clear();
    // Starting one byte before BX shifts the indexes by one: header[1] is the first byte of the
    // LLAP header and header[9] the first byte of data.
    for (std::uint16_t i = 0; i < 18; ++i)
        heard.header.push_back(
            p.peek8(pc::FarAddress{r.ds, static_cast<std::uint16_t>(r.bx - 1 + i)}));
    r.ds = heard.rig->program;
    r.bx = heard.answer_offset;
    r.cx = heard.room;
    r.es = heard.rig->program;
    r.dx = SECOND_PHASE;
    return pc::Return::far_return;
}

// Second phase, called once the data is in the buffer. It is not called when the first phase gave
// a room of 0.
pc::Return listener_second(pc::Platform& p) {
    ++heard.second_calls;
    heard.second_ds = p.registers().ds;
    return pc::Return::far_return;
}

struct Listening : ::testing::Test {
    NetRig rig;
    std::uint8_t socket = 0;
    // The record has to be reset and both routines bound before the socket is opened, because from
    // then on the driver may call the listener at any time.
    Listening() {
        heard = ListenerSeen{};
        heard.rig = &rig;
        rig.m().bind(rig.at(0x10), listener_first, "program");
        rig.m().bind(rig.at(SECOND_PHASE), listener_second, "program");
        socket = rig.open(rig.at(0x10));
    }
    std::vector<std::uint8_t> buffer(std::size_t n) {
        std::vector<std::uint8_t> out;
        for (std::uint16_t i = 0; i < n; ++i)
            out.push_back(
                rig.m().memory().read8(rig.at(static_cast<std::uint16_t>(BUFFER_OFFSET + i))));
        return out;
    }
};

TEST_F(Listening, ADatagramIsHandedOverInTwoPhases) {
    ASSERT_TRUE(rig.driver().node()->ready());
    // DDP gives out socket numbers from 128 up dynamically; those below are for fixed assignments.
    EXPECT_GE(socket, 128);
    rig.peer_sends(socket, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    rig.run_seconds(0.1);
    ASSERT_EQ(heard.first_calls, 1);
    EXPECT_EQ(heard.first_ds, rig.driver().segment());
    EXPECT_EQ(heard.first_bx, AtalkDriver::FRAME_OFFSET);
    // CX counts the data alone, while the DDP length field in the header also counts its own five
    // bytes: 10 here and 15 there.
    EXPECT_EQ(heard.first_cx, 10);
    // The first phase runs with interrupts off, so a listener has to answer quickly and leave
    // longer work for later.
    EXPECT_FALSE(heard.interrupts_in_first);
    // The byte before, the LLAP header (to the driver's node, from the peer, short DDP), the
    // DDP header: 5 bytes of length and sockets and type.
    EXPECT_EQ(heard.header[1], rig.driver().node()->node_number());
    EXPECT_EQ(heard.header[2], 200);
    EXPECT_EQ(heard.header[3], 0x01);
    EXPECT_EQ(heard.header[5], 15); // 5 + 10 bytes
    EXPECT_EQ(heard.header[6], socket);
    EXPECT_EQ(heard.header[8], 0xA8);
    ASSERT_EQ(heard.second_calls, 1);
    EXPECT_EQ(heard.second_ds, rig.program);
    EXPECT_EQ(buffer(10), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// The driver writes into a program's memory only where the command or the listener's answer
// names (one table of them), and only into the program's own memory.
struct CallerBufferCase {
    // The program owns 0x800 bytes. An offset of 0x800 - 586 makes the full room end exactly at
    // the limit. With 0x800 - 2, the four bytes sent cover 0x7FE to 0x801, two of them outside.
    const char* name;
    std::uint16_t answer_offset;
    const char* report; // nullptr: none
};

// Listening already derives from Test, so the parameter comes in through the interface class;
// TestWithParam would bring in a second Test base.
class ListenerAnswer : public Listening, public ::testing::WithParamInterface<CallerBufferCase> {};

TEST_P(ListenerAnswer, NamesWhereTheDatagramMayGo) {
    heard.answer_offset = GetParam().answer_offset;
    rig.peer_sends(socket, {1, 2, 3, 4});
    rig.run_seconds(0.1);
    ASSERT_EQ(heard.second_calls, 1);
    // The good cases are not finished here: without expect_faults, the rig's destructor still
    // requires that no fault was reported.
    if (GetParam().report == nullptr)
        return;
    rig.expect_faults();
    // One hand-over gives one report, however many of its bytes fell outside the program's memory.
    ASSERT_EQ(rig.m().faults().reports().size(), 1u) << rig.m().faults().summary();
    EXPECT_NE(rig.m().faults().reports()[0].find(GetParam().report), std::string::npos)
        << rig.m().faults().summary();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerAnswer,
    ::testing::Values(CallerBufferCase{"InItsOwnMemory", 0x400, nullptr},
                      CallerBufferCase{"AtTheEndOfItsMemory", 0x800 - 586, nullptr},
                      CallerBufferCase{"FortyEightKilobytesOff", 0xC400,
                                       "AppleTalk driver: wrote for the code at "},
                      CallerBufferCase{"RunningPastItsMemory", 0x800 - 2,
                                       "AppleTalk driver: wrote for the code at "}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Listening, TheLongestFrameStaysInTheDriversOwnMemory) {
    // What follows the driver's block: the next block's header and the program's memory.
    const std::uint32_t end =
        (static_cast<std::uint32_t>(rig.driver().segment()) + AtalkDriver::PARAGRAPHS) << 4;
    std::vector<std::uint8_t> after(64);
    for (std::uint32_t i = 0; i < after.size(); ++i)
        after[i] = rig.m().memory().read8(end + i);
    // 586 bytes is the most a DDP datagram carries. The fill of 0xEE makes any byte that spilled
    // over stand out, and the listener's own copy at 0x400 lies beyond the 64 bytes compared.
    rig.peer_sends(socket, std::vector<std::uint8_t>(586, 0xEE));
    rig.run_seconds(0.1);
    ASSERT_EQ(heard.second_calls, 1);
    for (std::uint32_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(rig.m().memory().read8(end + i), after[i]) << "byte " << i << " past the end";
}

TEST_F(Listening, ARefusalAndATooSmallRoomAreTraced) {
    // A room of 0 is the listener's refusal, so the second phase stays away. With a room of 4, the
    // first four of six bytes are copied and the second phase is still called.
    heard.room = 0;
    rig.peer_sends(socket, {1, 2, 3});
    rig.run_seconds(0.1);
    EXPECT_EQ(heard.second_calls, 0);
    heard.room = 4;
    rig.peer_sends(socket, {9, 8, 7, 6, 5, 4});
    rig.run_seconds(0.1);
    EXPECT_EQ(heard.second_calls, 1);
    EXPECT_EQ(buffer(6), (std::vector<std::uint8_t>{9, 8, 7, 6, 0, 0}));
    int refused = 0, truncated = 0;
    // contains gives a bool, which adds 0 or 1. Each word must occur in exactly one event, so
    // neither case is traced as the other.
    for (const auto& e : rig.m().trace().events("driver")) {
        refused += e.contains("refused");
        truncated += e.contains("truncated");
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(truncated, 1);
}

TEST_F(Listening, AClosedSocketHearsNothingMoreAndASecondCloseIsRefused) {
    const pc::FarAddress close = rig.at(0x140);
    rig.clear(close);
    rig.m().memory().write16(close, COMMAND_CLOSE_SOCKET);
    rig.m().memory().write8(close.plus(12), socket);
    rig.issue(close);
    EXPECT_EQ(rig.status(close), STATUS_OK);
    rig.peer_sends(socket, {1});
    rig.run_seconds(0.1);
    EXPECT_EQ(heard.first_calls, 0);
    // The block is unchanged and still names the socket, which is closed by now; the driver
    // answers STATUS_NOT_OPEN instead of repeating the success.
    rig.issue(close);
    EXPECT_EQ(rig.status(close), STATUS_NOT_OPEN);
}

TEST(DriverDdp, AWriteReachesThePeerWithItsChecksumAndTheBufferMayBeReusedAtOnce) {
    NetRig rig;
    std::vector<atalk::ReceivedDdp> got;
    // Asking for socket 0 lets the peer's node choose a free number, so the block below must take
    // the number from here.
    const std::uint8_t peer_socket =
        *rig.peer.open_socket(0, [&](const atalk::ReceivedDdp& d) { got.push_back(d); });
    const pc::FarAddress block = rig.at(0x180), data = rig.at(0x600);
    rig.clear(block);
    machine::Memory& memory = rig.m().memory();
    // The asynchronous flag is set with a null completion, so no routine is called when the write
    // is done.
    memory.write16(block, COMMAND_DDP_WRITE | ASYNC_FLAG);
    memory.write8(block.plus(8), 0x00); // network, high byte first
    memory.write8(block.plus(9), 0x00);
    memory.write8(block.plus(10), 200);
    memory.write8(block.plus(11), peer_socket);
    memory.write8(block.plus(12), 0x81);
    memory.write8(block.plus(13), 0xA8);
    memory.write16(block.plus(14), data.offset);
    memory.write16(block.plus(16), data.segment);
    memory.write16(block.plus(18), 46);
    // Byte 20 asks for a checksum. Only the long DDP header has a field for one, so the datagram
    // goes out in long form although both nodes are on the same network.
    memory.write8(block.plus(20), 1);
    for (std::uint16_t i = 0; i < 46; ++i)
        memory.write8(data.plus(i), static_cast<std::uint8_t>(i));
    rig.issue(block);
    EXPECT_EQ(rig.status(block), STATUS_OK);
    // Overwritten before any time passes for delivery. The peer still reads 45 in the last byte,
    // so the driver took its copy before the interrupt returned.
    for (std::uint16_t i = 0; i < 46; ++i)
        memory.write8(data.plus(i), 0xEE); // reused at once
    rig.run_seconds(0.1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header, atalk::DdpHeader::long_header);
    EXPECT_TRUE(got[0].checksum.has_value());
    EXPECT_EQ(got[0].datagram.src.socket, 0x81);
    EXPECT_EQ(got[0].datagram.data[45], 45);
    // One more than the limit of 586. The rest of the block is as before, so the length alone
    // decides the answer.
    memory.write16(block.plus(18), 587);
    rig.issue(block);
    EXPECT_EQ(rig.status(block), STATUS_TOO_LONG);
}

} // namespace

namespace {

// A call-back that works for a second with interrupts enabled, as a banner does.
pc::Return busy_completion(pc::Platform& p) {
    for (std::uint32_t i = 0; i < machine::PIT_INPUT_HZ; ++i)
        p.in8(0x61);
    return pc::Return::far_return;
}

TEST_F(Listening, ADatagramThatComesDuringATimerCallBackWaitsForItToReturn) {
    const pc::FarAddress timer = rig.at(0x1C0);
    rig.m().bind(rig.at(0x60), busy_completion, "program");
    rig.block(timer, COMMAND_TIMER, rig.at(0x60), 1); // a quarter second
    rig.issue(timer);
    const std::uint32_t start = rig.bios_ticks();
    // Sent half a second in: the call-back runs from 0.25 s to 1.25 s.
    rig.m().schedule(rig.m().now() + machine::PIT_INPUT_HZ / 2,
                     [this] { rig.peer_sends(socket, {42}); });
    rig.run_seconds(2);
    ASSERT_EQ(heard.first_calls, 1);
    // The call-back ends at about 1.25 s, which is 22.75 ticks. A listener nested in it would have
    // been called near 0.5 s, at about 9 ticks.
    EXPECT_GE(heard.first_tick - start, 22u) << "after the call-back, not nested in it";
}

} // namespace

namespace {

// The NBP lookup block as a program fills it: one match wanted, a 100-byte result buffer,
// retry interval 1 (a quarter second), 7 transmissions, and the entity in three parts.
struct LookupRig : NetRig {
    // The default initialisers may use at() and the peer because the NetRig base, with the program
    // loaded and the node numbers acquired, is complete before any of these members.
    atalk::NbpService peer_nbp{clock, peer, nullptr, ""};
    pc::FarAddress block = at(0x200), result = at(0x300), entity = at(0x380);
    // The peer registers the name that the lookups search for, on a socket that ignores what it
    // receives; only its number matters.
    LookupRig() {
        const std::uint8_t socket = *peer.open_socket(0, [](const atalk::ReceivedDdp&) {});
        peer_nbp.register_name(atalk::Entity{"00001234", "KelvoMC", "*"}, socket);
        peer_socket = socket;
    }
    // Refills the whole block for each lookup, so that no status or setting is left from the one
    // before. The block must not be in the driver's hands when this is called.
    void fill(std::uint16_t command, const std::string& object, pc::FarAddress completion = {}) {
        machine::Memory& memory = m().memory();
        clear(block);
        memory.write16(block, command);
        memory.write16(block.plus(4), completion.offset);
        memory.write16(block.plus(6), completion.segment);
        memory.write16(block.plus(12), 1);
        memory.write16(block.plus(14), result.offset);
        memory.write16(block.plus(16), result.segment);
        memory.write16(block.plus(18), 100);
        memory.write8(block.plus(20), 1);
        memory.write8(block.plus(21), 7);
        memory.write16(block.plus(22), entity.offset);
        memory.write16(block.plus(24), entity.segment);
        std::string bytes;
        // Each part is a length byte followed by its characters, with nothing between the parts:
        // 08 and eight characters, 07 and seven, 01 and the asterisk, 19 bytes in all.
        for (const std::string& part : {object, std::string("KelvoMC"), std::string("*")})
            bytes += static_cast<char>(part.size()) + part;
        memory.write_block(entity.linear(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        // Overwrites the address of an earlier lookup, so a correct answer can only come from the
        // one about to be issued.
        for (std::uint16_t i = 0; i < 4; ++i)
            memory.write8(result.plus(i), 0xEE);
    }
    // The first four result bytes are the network as two bytes, then node and socket, so the peer
    // reads as 0, 0, 200 and its socket.
    std::vector<std::uint8_t> first_address() {
        std::vector<std::uint8_t> out;
        for (std::uint16_t i = 0; i < 4; ++i)
            out.push_back(m().memory().read8(result.plus(i)));
        return out;
    }
    std::uint8_t peer_socket = 0;
};

TEST(DriverLookup, ASynchronousLookupReturnsWithTheFirstAddressFound) {
    LookupRig rig;
    rig.fill(COMMAND_NBP_LOOKUP, "00001234");
    // Without the asynchronous flag the interrupt returns only when the lookup is finished.
    // Virtual time passes inside the call, so the test does not have to run the machine itself.
    rig.issue(rig.block);
    EXPECT_EQ(rig.status(rig.block), STATUS_OK);
    EXPECT_EQ(rig.first_address(), (std::vector<std::uint8_t>{0, 0, 200, rig.peer_socket}));

    const std::uint64_t start = rig.m().now();
    rig.fill(COMMAND_NBP_LOOKUP, "0000FFFF");
    rig.issue(rig.block);
    EXPECT_EQ(rig.status(rig.block), STATUS_NOT_FOUND);
    // Seven LkUps a quarter second apart, and the last one's interval.
    EXPECT_NEAR(static_cast<double>(rig.m().now() - start) / machine::PIT_INPUT_HZ, 1.75, 0.06);
}

struct LookupDone {
    int calls = 0;
    std::uint16_t ds = 0;
};
LookupDone lookup_done;

pc::Return relookup_complete(pc::Platform& p) {
    ++lookup_done.calls;
    lookup_done.ds = p.registers().ds;
    return pc::Return::far_return;
}

TEST(DriverLookup, AnAsynchronousLookupCallsItsCompletionAndHoldsItsBlockTillThen) {
    LookupRig rig;
    // The record is shared by all tests in the process, so it is cleared before the routine that
    // counts into it can run.
    lookup_done = LookupDone{};
    rig.m().bind(rig.at(0x70), relookup_complete, "program");
    rig.fill(COMMAND_NBP_LOOKUP | ASYNC_FLAG, "00001234", rig.at(0x70));
    rig.issue(rig.block);
    EXPECT_EQ(rig.status(rig.block), STATUS_OK);
    // The refused second issue neither stops the lookup nor starts another: after one second there
    // has been exactly one completion, and the address is in the result buffer.
    rig.issue(rig.block); // still the driver's
    EXPECT_EQ(rig.status(rig.block), STATUS_BLOCK_HELD);
    rig.expect_faults();
    EXPECT_NE(rig.m().faults().summary().find("issued again while the driver still holds it"),
              std::string::npos);
    rig.run_seconds(1);
    EXPECT_EQ(lookup_done.calls, 1);
    EXPECT_EQ(lookup_done.ds, rig.program);
    EXPECT_EQ(rig.first_address(), (std::vector<std::uint8_t>{0, 0, 200, rig.peer_socket}));
}

} // namespace

namespace {

TEST_F(Listening, ANameRegisteredThroughTheDriverIsFoundByOthersUntilRemoved) {
    atalk::NbpService peer_nbp(rig.clock, rig.peer, nullptr, "");
    const pc::FarAddress block = rig.at(0x200), entity = rig.at(0x380);
    machine::Memory& memory = rig.m().memory();
    // The first length byte stands in a literal of its own because a hex escape takes in every hex
    // digit that follows; joined to 0000002A it would no longer be a single 08. The asterisk is
    // not a hex digit and can follow 01 directly.
    const std::string bytes = std::string("\x08") + "0000002A" + "\x07" + "Mailbox" + "\x01*";
    memory.write_block(entity.linear(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The socket goes in at 12 and the entity's address at 22 and 24. Each call clears the block
    // first, so the status read back belongs to this command.
    auto name_command = [&](std::uint16_t command) {
        rig.clear(block);
        memory.write16(block, command);
        memory.write8(block.plus(12), socket);
        memory.write16(block.plus(22), entity.offset);
        memory.write16(block.plus(24), entity.segment);
        rig.issue(block);
        return rig.status(block);
    };
    // Two transmissions a quarter second apart are over after half a second. The one second run
    // must outlast them, because the call-back writes to a local variable by reference. 99 would
    // mean that it was never called, which differs from a lookup that ended with no match.
    auto found = [&] {
        std::optional<std::size_t> matches;
        peer_nbp.lookup(atalk::Entity{"0000002A", "Mailbox", "*"},
                        atalk::LookupSettings{1, machine::PIT_INPUT_HZ / 4, 2},
                        [&](const std::vector<atalk::NbpMatch>& m) { matches = m.size(); });
        rig.run_seconds(1);
        return matches.value_or(99);
    };
    EXPECT_EQ(name_command(COMMAND_NBP_REGISTER), STATUS_OK);
    EXPECT_EQ(name_command(COMMAND_NBP_REGISTER), STATUS_REFUSED); // taken
    EXPECT_EQ(found(), 1u);
    EXPECT_EQ(name_command(COMMAND_NBP_REMOVE), STATUS_OK);
    EXPECT_EQ(found(), 0u);
    EXPECT_EQ(name_command(COMMAND_NBP_REMOVE), STATUS_NOT_FOUND);
}

} // namespace

namespace {

TEST(DriverDetectors, AProgramThatGoesAwayWithATimerArmedOrASocketOpenIsReported) {
    Rig rig;
    // 40 units are ten seconds, and no time is run here, so the timer is certainly still armed
    // when its memory goes. The routine at 0x10 need not exist, as it is never called.
    rig.block(rig.at(0x100), COMMAND_TIMER, rig.at(0x10), 40);
    rig.issue(rig.at(0x100));
    // Freeing the program's memory block is what the driver sees of a program that ends. The
    // report is made at that moment, not when the timer would have fallen due.
    rig.ws.dos().free_block(rig.program);
    rig.expect_faults();
    EXPECT_NE(rig.m().faults().summary().find("went away with block"), std::string::npos)
        << rig.m().faults().summary();

    NetRig net;
    net.m().bind(net.at(0x10), listener_first, "program");
    net.open(net.at(0x10));
    // An open socket is a tie of the same kind: its listener lies in the memory being freed, and
    // the report names the socket instead of a block.
    net.ws.dos().free_block(net.program);
    net.expect_faults();
    EXPECT_NE(net.m().faults().summary().find("went away with socket"), std::string::npos)
        << net.m().faults().summary();

    // Cancelled first: nothing to report.
    Rig tidy;
    tidy.block(tidy.at(0x100), COMMAND_TIMER, tidy.at(0x10), 40);
    tidy.issue(tidy.at(0x100));
    tidy.block(tidy.at(0x140), COMMAND_CANCEL_TIMER);
    tidy.m().memory().write16(tidy.at(0x140).plus(14), 0x100);
    tidy.m().memory().write16(tidy.at(0x140).plus(16), tidy.program);
    tidy.issue(tidy.at(0x140));
    // expect_faults is not called on this rig, so its destructor is the assertion: any report
    // about the cancelled timer would fail the test.
    tidy.ws.dos().free_block(tidy.program);
}

} // namespace
