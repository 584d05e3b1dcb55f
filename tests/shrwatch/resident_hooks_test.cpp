// SHRWATCH's three interrupt hooks as the rest of the PC meets them: the disk hook between a
// program and the BIOS, the idle hook inside a disk call, the timer starting a poll on its own,
// the order in which start-up takes the vectors, and the unload routine's register contract.
#include "shrwatch/state.h"
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace shrwatch_test {

using test_support::Rig;
using test_support::row_showed_exactly;
using test_support::write_mailbox;

namespace {

constexpr std::uint8_t TIMER = shrwatch::TIMER_VECTOR, DISK = shrwatch::DISK_VECTOR,
                       IDLE = shrwatch::IDLE_VECTOR;
constexpr std::uint64_t TICK = machine::Machine::TICK_CYCLES;

// Upper memory that no DOS block covers, so that no program's end unbinds what a test puts there.
constexpr std::uint16_t TEST_SEGMENT = 0xD000;

void run_to_tick(Rig& rig, std::uint64_t tick) {
    rig.ws().foreground().run_until(tick * TICK + 1);
}

// --- the disk hook hands the BIOS's answer to the caller ---------------------------------------

struct DiskCase {
    const char* name;
    bool caller_carry;                   // CF as the caller had it when it issued INT 13h
    std::optional<std::uint8_t> failure; // the status the BIOS fails the call with
};

class DiskAnswer : public ::testing::TestWithParam<DiskCase> {};

TEST_P(DiskAnswer, ReachesTheCallerThroughTheHook) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    const pc::FarAddress bios = rig.machine().vector(DISK);
    rig.start();
    rig.wait_ticks(2);
    ASSERT_FALSE(rig.machine().vector(DISK) == bios); // the call goes through SHRWATCH

    machine::DiskBios& disk = rig.ws().pc().disk();
    if (GetParam().failure)
        disk.fail_next(*GetParam().failure);
    const std::uint64_t calls_before = disk.calls();
    pc::Registers& r = rig.machine().registers();
    const pc::Registers saved = r;
    r.ax = 0x0201; // read one sector
    r.cx = 0x0001;
    r.dx = 0x0080;
    r.flags = static_cast<std::uint16_t>(pc::FLAG_INTERRUPT | 0x0002 |
                                         (GetParam().caller_carry ? pc::FLAG_CARRY : 0));
    rig.machine().interrupt(DISK);
    const pc::Registers after = r;
    r = saved;

    EXPECT_EQ(disk.calls(), calls_before + 1);
    EXPECT_EQ(after.carry(), GetParam().failure.has_value());
    EXPECT_EQ(after.ah(), GetParam().failure.value_or(machine::DiskBios::STATUS_OK));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DiskAnswer,
    ::testing::Values(
        DiskCase{"FailureAfterACarryFreeCaller", false, machine::DiskBios::STATUS_SECTOR_NOT_FOUND},
        DiskCase{"TimeoutAfterACarryFreeCaller", false, machine::DiskBios::STATUS_TIMEOUT},
        DiskCase{"SuccessAfterACallerWithCarry", true, std::nullopt},
        DiskCase{"FailureAfterACallerWithCarry", true, machine::DiskBios::STATUS_TIMEOUT}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- the idle interrupt inside a disk call -------------------------------------------------------

// A disk cache loaded before SHRWATCH, so that SHRWATCH's disk hook chains to it: while it
// serves a call it lets DOS's idle interrupt through, as a cache that waits for the drive may.
struct IdleInsideDiskCall {
    pc::FarAddress bios;
    bool issue_idle = false;
};

TEST(IdleDuringADiskCall, DoesNotPollAndTheSameIdleCallOutsideOneDoes) {
    Rig rig;
    IdleInsideDiskCall cache;
    machine::Machine& m = rig.machine();
    cache.bios = m.vector(DISK);
    constexpr pc::FarAddress CACHE{TEST_SEGMENT, 0x0010};
    m.bind_host(
        CACHE,
        [&m, &cache] {
            if (cache.issue_idle)
                m.interrupt(IDLE);
            m.call_as_interrupt(cache.bios);
            return pc::Return::keep_flags;
        },
        "disk cache");
    m.set_vector(DISK, CACHE);

    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    rig.wait_ticks(2);
    ASSERT_EQ(rig.worker_runs(), 1);
    const std::uint64_t due = rig.worker_ticks().at(0) + 1000;

    // DOS held busy across the due moment: the timer refuses, so the poll is due and waiting.
    run_to_tick(rig, due - 5);
    rig.ws().foreground().hold_dos_busy(10 * TICK + TICK / 2);
    ASSERT_EQ(rig.worker_runs(), 1);

    pc::Registers& r = m.registers();
    const pc::Registers saved = r;
    cache.issue_idle = true;
    r.ax = 0x0201;
    r.cx = 0x0001;
    r.dx = 0x0080;
    m.interrupt(DISK);
    cache.issue_idle = false;
    EXPECT_EQ(rig.worker_runs(), 1) << "polled from an idle interrupt inside a disk call";

    m.interrupt(IDLE);
    r = saved;
    EXPECT_EQ(rig.worker_runs(), 2);
}

// --- a poll that only the timer can start --------------------------------------------------------

TEST(TimerStartedPoll, ShowsItsBannerWhileTheForegroundComputes) {
    Rig rig;
    machine::Machine& m = rig.machine();
    // Counts every INT 28h, in front of DOS's own idle handler, before SHRWATCH hooks it.
    int idle_calls = 0;
    const pc::FarAddress dos_idle = m.vector(IDLE);
    constexpr pc::FarAddress IDLE_COUNTER{TEST_SEGMENT, 0x0020};
    m.bind_host(
        IDLE_COUNTER,
        [&m, &idle_calls, dos_idle] {
            ++idle_calls;
            m.call_as_interrupt(dos_idle);
            return pc::Return::normal;
        },
        "idle counter");
    m.set_vector(IDLE, IDLE_COUNTER);

    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    rig.wait_ticks(2);
    rig.wait_for_runs_ended(1);
    const std::uint64_t due = rig.worker_end_ticks().at(0) + 1000;
    write_mailbox(rig.dirs, 2, 2, "ALICE", 0, "");
    run_to_tick(rig, due - 3);
    const std::string own_row = rig.top_row_now();
    ASSERT_EQ(rig.worker_runs(), 1);

    const int idle_before = idle_calls;
    const std::size_t calls_before = rig.events("dos").size();
    rig.ws().foreground().compute(300 * TICK);
    EXPECT_EQ(idle_calls, idle_before); // nothing but the timer could have started it
    ASSERT_EQ(rig.worker_runs(), 2);
    // The poll began at the tick that made it due.
    const auto calls = rig.events("dos");
    std::uint64_t first_call_tick = 0;
    for (std::size_t i = calls_before; i < calls.size() && first_call_tick == 0; ++i)
        if (calls[i]["program"] == "SHRWATCH")
            first_call_tick = calls[i]["tick"];
    EXPECT_EQ(first_call_tick, due);
    EXPECT_TRUE(row_showed_exactly(rig, "* * * ALICE has sent you new mail * * *", own_row));
    EXPECT_EQ(rig.tone_hz(), (std::vector<std::uint32_t>{742, 594, 742}));
    EXPECT_EQ(rig.top_row_now(), own_row);
}

// --- the order in which start-up takes the vectors ----------------------------------------------

TEST(Install, ReadsAndThenSetsTheIdleDiskAndTimerVectorsInThatOrder) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    ASSERT_TRUE(rig.start().resident);
    std::vector<std::string> calls;
    for (const auto& event : rig.events("dos")) {
        if (event["program"] != "SHRWATCH" || !event.contains("vector"))
            continue;
        const int vector = event["vector"];
        if (vector == TIMER || vector == DISK || vector == IDLE)
            calls.push_back(event["fn"].get<std::string>() + ":" + std::to_string(vector));
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{"35:40", "35:19", "35:8", "25:40", "25:19", "25:8"}));
}

// --- the unload routine ------------------------------------------------------------------------

// Another program's handler that lies at an address differing from SHRWATCH's in one word
// only, and passes every interrupt on to SHRWATCH's handler.
enum class Lookalike : std::uint8_t { none, own_segment_other_offset, other_segment_own_offset };

struct UnloadCase {
    const char* name;
    std::uint8_t vector;
    Lookalike lookalike;
    std::uint16_t result;
};

class UnloadRegisters : public ::testing::TestWithParam<UnloadCase> {};

TEST_P(UnloadRegisters, ComparesBothWordsOfEachVectorAndKeepsTheCallersRegisters) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    machine::Machine& m = rig.machine();
    const std::uint8_t order[] = {TIMER, DISK, IDLE};
    pc::FarAddress before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = m.vector(order[i]);
    rig.start();
    rig.wait_ticks(2);
    pc::FarAddress ours[3];
    for (int i = 0; i < 3; ++i)
        ours[i] = m.vector(order[i]);

    const UnloadCase& c = GetParam();
    int hooked = 3; // index in `order` of the vector another program took over
    pc::FarAddress lookalike;
    if (c.lookalike != Lookalike::none) {
        hooked = c.vector == TIMER ? 0 : c.vector == DISK ? 1 : 2;
        const pc::FarAddress own = ours[hooked];
        lookalike = c.lookalike == Lookalike::own_segment_other_offset
                        ? pc::FarAddress{own.segment, 0x0500}
                        : pc::FarAddress{TEST_SEGMENT, own.offset};
        ASSERT_FALSE(m.is_bound(lookalike));
        // Ends the way the handler it passes to does: the disk hook hands back the BIOS's
        // flags, the others return with the flags the interrupt pushed.
        const pc::Return ending = c.vector == DISK ? pc::Return::keep_flags : pc::Return::normal;
        m.bind_host(
            lookalike,
            [&m, own, ending] {
                m.call_as_interrupt(own);
                return ending;
            },
            "later program");
        m.set_vector(c.vector, lookalike);
    }

    const machine::Memory& memory = m.memory();
    const pc::FarAddress hook{memory.read16(pc::FarAddress{rig.psp(), 0xA1}),
                              memory.read16(pc::FarAddress{rig.psp(), 0x9F})};
    pc::Registers& r = m.registers();
    const pc::Registers saved = r;
    r.ax = 0x7777;
    r.bx = 0x1111;
    r.es = 0x2222;
    r.di = 0x3333;
    r.si = 0x4444;
    r.ds = 0x5555;
    m.call_far(hook);
    const pc::Registers after = r;
    r = saved;

    EXPECT_EQ(after.ax, c.result);
    EXPECT_EQ(after.bx, 0x1111);
    EXPECT_EQ(after.es, 0x2222);
    EXPECT_EQ(after.di, 0x3333);
    EXPECT_EQ(after.si, 0x4444);
    EXPECT_EQ(after.ds, 0x5555);
    // Given back up to the vector that is not ours; that one and those after it untouched.
    for (int i = 0; i < 3; ++i) {
        const pc::FarAddress expected = i < hooked ? before[i] : i == hooked ? lookalike : ours[i];
        EXPECT_EQ(m.vector(order[i]), expected) << "vector " << +order[i];
    }
    rig.wait_ticks(5);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, UnloadRegisters,
    ::testing::Values(
        UnloadCase{"NoneHookedLater", TIMER, Lookalike::none, 0},
        UnloadCase{"TimerOwnSegmentOtherOffset", TIMER, Lookalike::own_segment_other_offset, 1},
        UnloadCase{"TimerOtherSegmentOwnOffset", TIMER, Lookalike::other_segment_own_offset, 1},
        UnloadCase{"DiskOwnSegmentOtherOffset", DISK, Lookalike::own_segment_other_offset, 1},
        UnloadCase{"DiskOtherSegmentOwnOffset", DISK, Lookalike::other_segment_own_offset, 1},
        UnloadCase{"IdleOwnSegmentOtherOffset", IDLE, Lookalike::own_segment_other_offset, 1},
        UnloadCase{"IdleOtherSegmentOwnOffset", IDLE, Lookalike::other_segment_own_offset, 1}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
} // namespace shrwatch_test
