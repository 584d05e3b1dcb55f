// Loops that poll a port, as the machine runs them: a port whose answers follow the clock
// (PortDevice::clocked_answers) is answered from its pattern, without asking its device, and a
// re-read loop on it is skipped ahead in the same step as the read. Each program here runs
// twice, once against a device that hands the machine its pattern and once against the same
// device answering every read and every next_change itself, and both runs must meet the same
// answers at the same cycles, with ticks, events, interrupts disabled for too long, a hard
// limit and a time gate falling wherever they fall. The rest of the machine's shortcuts for
// the common case are met here too: stores the memory guard let through, the device of the
// port read last, and the next event held for spend().
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"
#include "tests/support/program_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using machine::Machine;
using machine::PortDevice;
using test_support::call_routine;
using test_support::CODE_SEGMENT;
using test_support::data_of;
using test_support::hook_vector;
using test_support::stay_busy;

constexpr std::uint16_t PORT = 0x300;
constexpr std::uint16_t PLAIN_PORT = 0x301; // the same device, no pattern
// A pattern with parts of one cycle, neighbours with the same answer (a change that does
// not change the answer, as vertical retrace has) and a long part.
constexpr std::uint64_t PERIOD = 120;
constexpr std::uint32_t ENDS[] = {10, 11, 40, 41, 42, 70, 71, 100, 120};
constexpr std::uint8_t VALUES[] = {0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x01};
constexpr std::uint32_t PARTS = sizeof ENDS / sizeof ENDS[0];

class PatternPort final : public PortDevice {
public:
    PatternPort(Machine& machine, bool clocked) : machine_(machine), clocked_(clocked) {}

    std::uint32_t part_at(std::uint64_t cycles) const {
        const std::uint64_t offset = cycles % PERIOD;
        std::uint32_t part = 0;
        while (ENDS[part] <= offset)
            ++part;
        return part;
    }
    std::uint8_t read_port(std::uint16_t port) override {
        ++reads;
        const std::uint8_t value = VALUES[part_at(machine_.now())];
        return port == PORT ? value : static_cast<std::uint8_t>(value ^ 0x80);
    }
    void write_port(std::uint16_t, std::uint8_t) override {}
    std::uint64_t next_change(std::uint16_t port, std::uint64_t now) override {
        if (port != PORT)
            return ONLY_WHEN_WRITTEN;
        return now - now % PERIOD + ENDS[part_at(now)];
    }
    const ClockedAnswers* clocked_answers(std::uint16_t port) const override {
        return clocked_ && port == PORT ? &answers_ : nullptr;
    }

    std::uint64_t reads = 0;

private:
    Machine& machine_;
    bool clocked_;
    ClockedAnswers answers_{PERIOD, PARTS, ENDS, VALUES};
};

// What a run met: every answer and the cycle it was read at, and every store's cycle.
std::vector<std::uint64_t>* g_log = nullptr;

void note(pc::Platform& p, std::uint64_t what) {
    g_log->push_back(static_cast<Machine&>(p).now());
    g_log->push_back(what);
}

struct PollData {
    pc::FarAddress previous_timer;
    std::uint16_t rounds;
    std::uint16_t timer_runs;
    std::uint16_t service_runs;
};

// A timer hook whose work takes a different time at each tick, so that the loops below are
// given back the processor at every cycle of their pattern sooner or later.
pc::Return busy_timer_hook(pc::Platform& p) {
    PollData& d = data_of<PollData>(p);
    p.call_as_interrupt(d.previous_timer);
    stay_busy(p, static_cast<std::uint32_t>(d.timer_runs++ % 53));
    return pc::Return::normal;
}

// Waits for bit 0 to go and to come back, interrupts enabled.
pc::Return wait_for_edges(pc::Platform& p) {
    const PollData& d = data_of<PollData>(p);
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        std::uint8_t value;
        while (((value = p.in8(PORT)) & 1) != 0) {
        }
        note(p, value);
        while (((value = p.in8(PORT)) & 1) == 0) {
        }
        note(p, value);
    }
    return pc::Return::far_return;
}

// The CGA cell-store protocol: wait for bit 0 to go, mask interrupts, wait for it to come,
// store, enable interrupts.
pc::Return protocol_stores(pc::Platform& p) {
    const PollData& d = data_of<PollData>(p);
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        while ((p.in8(PORT) & 1) != 0) {
        }
        p.disable_interrupts();
        while ((p.in8(PORT) & 1) == 0) {
        }
        p.poke16(pc::FarAddress{0x3000, static_cast<std::uint16_t>(round * 2)}, round);
        note(p, 0xFFFF);
        p.enable_interrupts();
    }
    return pc::Return::far_return;
}

// The same with interrupts masked all along: more than a tick of it is reported.
pc::Return masked_stores(pc::Platform& p) {
    p.disable_interrupts();
    const PollData& d = data_of<PollData>(p);
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        while ((p.in8(PORT) & 1) != 0) {
        }
        while ((p.in8(PORT) & 1) == 0) {
        }
        p.poke8(pc::FarAddress{0x3000, round}, 0);
        note(p, 0xFFFF);
    }
    p.enable_interrupts();
    return pc::Return::far_return;
}

// A software interrupt whose handler keeps interrupts masked for a few cycles, between waits
// for bit 0 to go: a tick that comes meanwhile is taken at the first access after its IRET,
// which is mostly a read of the port in the part of its pattern it was read in last.
pc::Return masked_service(pc::Platform& p) {
    stay_busy(p, static_cast<std::uint32_t>(data_of<PollData>(p).service_runs++ % 4 + 1));
    return pc::Return::normal;
}

pc::Return waits_between_services(pc::Platform& p) {
    const PollData& d = data_of<PollData>(p);
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        std::uint8_t value;
        while (((value = p.in8(PORT)) & 1) != 0) {
        }
        note(p, value);
        p.interrupt(0x60);
        note(p, p.in8(PORT));
    }
    return pc::Return::far_return;
}

// Reads a word of memory and the port by turns: neither is a re-read of the same thing.
pc::Return alternating_reads(pc::Platform& p) {
    const PollData& d = data_of<PollData>(p);
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        static_cast<void>(p.peek16(pc::FarAddress{0x3000, 0x0010}));
        note(p, p.in8(PORT));
    }
    return pc::Return::far_return;
}

// A service that costs a little time and makes no access, as the BIOS's stand-ins do: the
// loop's re-reads go on counting across it. Its own handler time runs with interrupts masked.
pc::Return quiet_service(pc::Platform& p) {
    static_cast<Machine&>(p).spend(data_of<PollData>(p).service_runs++ % 3 + 1);
    return pc::Return::normal;
}

// One that enables interrupts for its work; its IRET masks them again for a caller that had
// them masked.
pc::Return enabling_service(pc::Platform& p) {
    p.enable_interrupts();
    static_cast<Machine&>(p).spend(data_of<PollData>(p).service_runs++ % 3 + 1);
    return pc::Return::normal;
}

// Reads the port for a little more than a tick with interrupts masked.
void masked_stretch(pc::Platform& p) {
    auto& m = static_cast<Machine&>(p);
    const std::uint64_t end = m.now() + Machine::TICK_CYCLES + 500;
    while (m.now() < end)
        note(p, p.in8(PORT));
}

// Services called between a few reads of the port, then interrupts masked for longer than a
// tick: the report of it must count from the masking, not from a service's own.
pc::Return services_then_masked(pc::Platform& p) {
    const PollData& d = data_of<PollData>(p);
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        for (std::uint16_t i = 0; i <= round % 5; ++i)
            note(p, p.in8(PORT));
        p.interrupt(0x61);
        for (std::uint16_t i = 0; i < round % 3; ++i)
            note(p, p.in8(PORT));
    }
    p.disable_interrupts();
    masked_stretch(p);
    p.enable_interrupts();
    return pc::Return::far_return;
}

// The same with interrupts masked all along, and services that enable them for a while.
pc::Return masked_around_services(pc::Platform& p) {
    const PollData& d = data_of<PollData>(p);
    p.disable_interrupts();
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        p.interrupt(0x62);
        for (std::uint16_t i = 0; i <= round % 3; ++i)
            note(p, p.in8(PORT));
    }
    masked_stretch(p);
    p.enable_interrupts();
    return pc::Return::far_return;
}

// A loop that counts reads of the port as a delay: from 1 to 9 reads, then a store and the
// other port of the device.
pc::Return counted_reads(pc::Platform& p) {
    const PollData& d = data_of<PollData>(p);
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        for (std::uint16_t i = 0; i <= round % 9; ++i)
            note(p, p.in8(PORT));
        p.poke8(pc::FarAddress{0x3000, 0}, 0);
        note(p, p.in8(PLAIN_PORT));
    }
    return pc::Return::far_return;
}

// Straight-line code: from 1 to 9 reads of the port in a row, each made from a place of its
// own, then a store and the other port of the device.
pc::Return straight_reads(pc::Platform& p) {
    const PollData& d = data_of<PollData>(p);
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        switch (round % 9) {
        case 8:
            note(p, p.in8(PORT));
            [[fallthrough]];
        case 7:
            note(p, p.in8(PORT));
            [[fallthrough]];
        case 6:
            note(p, p.in8(PORT));
            [[fallthrough]];
        case 5:
            note(p, p.in8(PORT));
            [[fallthrough]];
        case 4:
            note(p, p.in8(PORT));
            [[fallthrough]];
        case 3:
            note(p, p.in8(PORT));
            [[fallthrough]];
        case 2:
            note(p, p.in8(PORT));
            [[fallthrough]];
        case 1:
            note(p, p.in8(PORT));
            [[fallthrough]];
        default:
            note(p, p.in8(PORT));
        }
        p.poke8(pc::FarAddress{0x3000, 0}, 0);
        note(p, p.in8(PLAIN_PORT));
    }
    return pc::Return::far_return;
}

enum class Program : std::uint8_t {
    edges,
    protocol,
    masked,
    counted,
    straight,
    services,
    alternating,
    services_then_masked,
    masked_around_services,
};

pc::FarRoutine routine_of(Program program) {
    switch (program) {
    case Program::edges:
        return wait_for_edges;
    case Program::protocol:
        return protocol_stores;
    case Program::masked:
        return masked_stores;
    case Program::counted:
        return counted_reads;
    case Program::straight:
        return straight_reads;
    case Program::services:
        return waits_between_services;
    case Program::alternating:
        return alternating_reads;
    case Program::services_then_masked:
        return services_then_masked;
    case Program::masked_around_services:
        return masked_around_services;
    }
    return wait_for_edges;
}

struct Setting {
    Program program;
    std::uint16_t rounds;
    std::uint16_t timer_period; // channel 0's count: ticks come this often (0: 65536)
    std::uint64_t events_every; // a scheduled event this often (0: none), at every offset
    std::uint64_t hard_limit;   // cycles after the start (0: none)
    bool gate;
    std::uint64_t delay = 7; // cycles after the first tick at which the program starts
};

struct Outcome {
    std::vector<std::uint64_t> log;
    std::vector<std::string> faults;
    std::vector<std::uint64_t> fault_cycles;
    std::vector<std::uint64_t> gate_steps;
    std::uint64_t end = 0;
    bool halted = false;
    std::uint64_t device_reads = 0;
};

Outcome run(const Setting& s, bool clocked) {
    Outcome result;
    machine::VirtualPc vpc;
    Machine& m = vpc.machine();
    PatternPort device(m, clocked);
    m.add_port_device(PORT, PLAIN_PORT, &device);
    if (s.timer_period != 0) {
        m.port_write(0x43, 0x36); // channel 0, low then high byte, square wave
        m.port_write(0x40, static_cast<std::uint8_t>(s.timer_period));
        m.port_write(0x40, static_cast<std::uint8_t>(s.timer_period >> 8));
    }
    PollData& data = data_of<PollData>(m);
    data = PollData{};
    data.rounds = s.rounds;
    data.previous_timer = hook_vector(m, 0x08, 0x0200, busy_timer_hook);
    hook_vector(m, 0x60, 0x0300, masked_service);
    hook_vector(m, 0x61, 0x0400, quiet_service);
    hook_vector(m, 0x62, 0x0500, enabling_service);
    m.run_for(machine::Machine::TICK_CYCLES + s.delay); // the new period has begun
    const std::uint64_t start = m.now();
    if (s.events_every != 0)
        // One event in every stretch of that length, each at a later offset than the last,
        // some of them storing into memory.
        for (std::uint64_t k = 0; k < 400; ++k)
            m.schedule(start + k * s.events_every + k % s.events_every, [&m, k] {
                if (k % 3 == 0)
                    m.memory().write8(0x31000, static_cast<std::uint8_t>(k));
            });
    if (s.hard_limit != 0)
        m.set_hard_limit(start + s.hard_limit);
    if (s.gate)
        m.set_time_gate([&result](std::uint64_t to) { result.gate_steps.push_back(to); });
    m.trace().add_listener([&m, &result](const machine::Trace::Json& event) {
        if (event.at("ev") == "fault")
            result.fault_cycles.push_back(m.now());
    });
    g_log = &result.log;
    try {
        call_routine(m, 0x0100, routine_of(s.program));
    } catch (const machine::MachineHalt&) {
        result.halted = true;
    }
    g_log = nullptr;
    result.end = m.now();
    result.faults = m.faults().reports();
    result.device_reads = device.reads;
    return result;
}

class PortPoll : public ::testing::TestWithParam<Setting> {};

TEST_P(PortPoll, AClockedPortIsReadAndSkippedAsItsDeviceWouldHaveItRead) {
    const Outcome clocked = run(GetParam(), true);
    const Outcome asked = run(GetParam(), false);
    ASSERT_GT(clocked.log.size(), 100u);
    EXPECT_EQ(clocked.log, asked.log);
    EXPECT_EQ(clocked.end, asked.end);
    EXPECT_EQ(clocked.halted, GetParam().hard_limit != 0);
    EXPECT_EQ(asked.halted, GetParam().hard_limit != 0);
    EXPECT_EQ(clocked.faults, asked.faults);
    EXPECT_EQ(clocked.fault_cycles, asked.fault_cycles);
    EXPECT_EQ(clocked.gate_steps, asked.gate_steps);
    // The pattern answered the clocked port; only the other port asked the device.
    EXPECT_LT(clocked.device_reads, asked.device_reads);
}

const Setting SETTINGS[] = {
    {Program::edges, 3000, 0, 0, 0, false},
    {Program::edges, 3000, 997, 0, 0, false},
    {Program::edges, 3000, 997, 131, 0, false},
    {Program::edges, 3000, 251, 7, 0, false},
    // Ticks that come while the last one's hook still runs: taken at the first access after
    // its IRET (and some lost).
    {Program::edges, 3000, 45, 0, 0, false},
    {Program::protocol, 3000, 0, 0, 0, false},
    {Program::protocol, 3000, 997, 0, 0, false},
    {Program::protocol, 3000, 613, 89, 0, false},
    {Program::protocol, 3000, 613, 89, 100'000, false},
    {Program::protocol, 600, 613, 89, 0, true},
    {Program::protocol, 3000, 45, 0, 0, false},
    {Program::masked, 2000, 0, 0, 0, false},
    {Program::masked, 2000, 0, 97, 0, false},
    {Program::masked, 2000, 0, 0, 50'000, false},
    {Program::counted, 2000, 0, 0, 0, false},
    {Program::counted, 2000, 997, 61, 0, false},
    {Program::counted, 500, 997, 61, 0, true},
    {Program::straight, 2000, 0, 0, 0, false},
    {Program::straight, 2000, 997, 61, 0, false},
    {Program::services, 2000, 45, 0, 0, false},
    {Program::services, 2000, 113, 0, 0, false},
    {Program::alternating, 2000, 0, 0, 0, false},
    // Ticks that come during the services, while they mask interrupts.
    {Program::services_then_masked, 3000, 45, 0, 0, false},
    {Program::services_then_masked, 3000, 151, 0, 0, false},
    {Program::services_then_masked, 3000, 211, 0, 0, false},
    {Program::masked_around_services, 3000, 45, 0, 0, false},
};

std::string setting_name(const ::testing::TestParamInfo<Setting>& param) {
    static const char* const names[] = {"Edges",       "Protocol",   "Masked",
                                        "Counted",     "Straight",   "Services",
                                        "Alternating", "ThenMasked", "MaskedAround"};
    const Setting& s = param.param;
    return std::string(names[static_cast<int>(s.program)]) + "Ticks" +
           std::to_string(s.timer_period) + "Events" + std::to_string(s.events_every) +
           (s.hard_limit != 0 ? "HardLimit" : "") + (s.gate ? "Gate" : "");
}

INSTANTIATE_TEST_SUITE_P(Settings, PortPoll, ::testing::ValuesIn(SETTINGS), setting_name);

TEST(PortPoll, MaskedLoopsLongerThanATickAreReportedAtTheSameCycleEitherWay) {
    // Started halfway between two ticks, at every cycle of the pattern: the tick does not
    // stop the skip in which the loop's time masked goes past a tick.
    for (std::uint64_t k = 0; k < PERIOD; ++k) {
        const Setting s{Program::masked, 2000, 0, 0, 0, false, 30'000 + k};
        const Outcome clocked = run(s, true);
        // Two ticks come while interrupts are masked: the second is lost.
        ASSERT_EQ(clocked.faults.size(), 2u);
        EXPECT_EQ(clocked.faults[0], "interrupts disabled for longer than a tick");
        EXPECT_EQ(clocked.fault_cycles, run(s, false).fault_cycles) << "started at " << k;
    }
}

TEST(PortPoll, InterruptsMaskedAfterServicesAreReportedAtTheSameCycleEitherWay) {
    // The last service comes after from one to five reads and before from none to two, at
    // every cycle of the pattern: the read after it is sometimes due for a skip.
    for (const Program program : {Program::services_then_masked, Program::masked_around_services})
        for (std::uint64_t k = 0; k < 2 * PERIOD; ++k) {
            const Setting s{program,       static_cast<std::uint16_t>(1 + k % 15), 0, 0, 0, false,
                            30'000 + k / 2};
            const Outcome clocked = run(s, true);
            ASSERT_EQ(clocked.faults.size(), 1u) << clocked.faults.size();
            EXPECT_EQ(clocked.faults[0], "interrupts disabled for longer than a tick");
            const Outcome asked = run(s, false);
            EXPECT_EQ(clocked.fault_cycles, asked.fault_cycles) << "started at " << k;
            EXPECT_EQ(clocked.log, asked.log) << "started at " << k;
        }
}

TEST(PortPoll, TicksThatComeDuringTheirHookAreTakenAtTheSameCycleEitherWay) {
    const Setting s{Program::edges, 3000, 45, 0, 0, false};
    const Outcome clocked = run(s, true);
    ASSERT_FALSE(clocked.faults.empty()) << "some ticks are lost";
    EXPECT_EQ(clocked.log, run(s, false).log);
}

// Three reads of the port in a row, each from a place of its own, interrupts masked, from a
// later cycle of the pattern each round.
pc::Return three_places(pc::Platform& p) {
    const PollData& d = data_of<PollData>(p);
    for (std::uint16_t round = 0; round < d.rounds; ++round) {
        p.disable_interrupts();
        note(p, p.in8(PORT));
        note(p, p.in8(PORT));
        note(p, p.in8(PORT));
        p.enable_interrupts();
        stay_busy(p, round % 7 + 1);
    }
    return pc::Return::far_return;
}

TEST(PortPoll, StraightLineReadsFromDifferentPlacesAreEachAnsweredAtTheirOwnCycle) {
    // Not a loop: no read may be skipped ahead, whatever the reads before it found.
    test_support::Checked<machine::VirtualPc> vpc;
    Machine& m = vpc.machine();
    PatternPort device(m, true);
    m.add_port_device(PORT, PLAIN_PORT, &device);
    data_of<PollData>(m) = PollData{};
    data_of<PollData>(m).rounds = 3 * PERIOD;
    std::vector<std::uint64_t> log;
    g_log = &log;
    call_routine(m, 0x0100, three_places);
    g_log = nullptr;
    ASSERT_EQ(log.size(), 2 * 3 * 3 * PERIOD);
    std::vector<bool> offsets_met(PERIOD);
    for (std::size_t read = 0; read < log.size() / 2; ++read) {
        const std::uint64_t cycle = log[2 * read];
        EXPECT_EQ(log[2 * read + 1], VALUES[device.part_at(cycle)]) << "at cycle " << cycle;
        if (read % 3 != 0) {
            EXPECT_EQ(cycle, log[2 * read - 2] + 1) << "read " << read % 3 << " of a round";
        }
        offsets_met[cycle % PERIOD] = true;
    }
    EXPECT_EQ(std::count(offsets_met.begin(), offsets_met.end(), false), 0);
}

TEST(PortPoll, AWaitLoopAsksItsDeviceOnlyWhereTheAnswerCanChange) {
    // The loop's second read is already taken for polling, so a wait costs its device a read
    // to begin with and one at each end of a part of the pattern that it waits through.
    const Setting s{Program::edges, 3000, 0, 0, 0, false};
    const Outcome asked = run(s, false);
    const std::uint64_t ends_passed = (asked.end / PERIOD + 1) * PARTS;
    EXPECT_LE(asked.device_reads, 2 * s.rounds + ends_passed);
}

// --- the other shortcuts of the common case ------------------------------------------------

// A guard that refuses stores from one code segment into one paragraph, and counts the
// questions it is asked.
class CountingGuard final : public machine::MemoryGuard {
public:
    CountingGuard() { set_generation_source(&generation); }
    const char* store_refused(std::uint16_t cs, std::uint32_t linear) override {
        ++asked;
        return cs == refused_cs && linear >= 0x30000 && linear < 0x30010 ? "refused" : nullptr;
    }
    const char* near_data_refused(std::uint16_t, std::uint16_t) override { return nullptr; }
    const char* push_refused(std::uint32_t, std::uint32_t) override { return nullptr; }
    void stack_window(std::uint32_t top, std::uint32_t& first, std::uint32_t& end) override {
        first = 0;
        end = top;
    }
    std::uint64_t generation = 1;
    std::uint16_t refused_cs = 0x2000;
    int asked = 0;
};

struct StoreData {
    std::uint16_t offset;
};

pc::Return one_store(pc::Platform& p) {
    p.poke16(pc::FarAddress{0x3000, data_of<StoreData>(p).offset}, 0x1234);
    return pc::Return::far_return;
}

TEST(StoreGuard, AStoreLetThroughIsAskedAgainFromOtherCodeOrOnceTheGuardHasChanged) {
    test_support::Checked<machine::VirtualPc> vpc;
    Machine& m = vpc.machine();
    CountingGuard guard;
    m.set_memory_guard(&guard);
    StoreData& data = data_of<StoreData>(m);
    guard.refused_cs = 0x5000; // not the test code's segment: let through
    data.offset = 0x0004;
    call_routine(m, 0x0100, one_store);
    call_routine(m, 0x0100, one_store);
    EXPECT_EQ(guard.asked, 1) << "the same store from the same code, nothing changed";

    guard.refused_cs = CODE_SEGMENT;
    call_routine(m, 0x0100, one_store);
    EXPECT_FALSE(m.faults().any()) << "the guard said nothing has changed";
    ++guard.generation;
    call_routine(m, 0x0100, one_store);
    call_routine(m, 0x0100, one_store);
    vpc.expect_faults();
    ASSERT_EQ(m.faults().reports().size(), 2u) << "a refusal is asked for every time";
    EXPECT_EQ(m.faults().reports()[0], "code at 2000 wrote outside its memory at 30004 (refused)");

    // The same address from another code segment is the guard's to answer.
    m.faults().clear();
    m.bind(pc::FarAddress{0x5000, 0x0100}, one_store, "test");
    guard.refused_cs = 0x5000;
    ++guard.generation;
    m.call_far(pc::FarAddress{0x5000, 0x0100}); // refused, asked
    guard.refused_cs = CODE_SEGMENT;
    ++guard.generation;
    m.call_far(pc::FarAddress{0x5000, 0x0100}); // let through, kept for 5000
    call_routine(m, 0x0100, one_store);         // 2000: asked, refused
    ASSERT_EQ(m.faults().reports().size(), 2u) << m.faults().summary();
    EXPECT_EQ(m.faults().reports()[1], "code at 2000 wrote outside its memory at 30004 (refused)");

    // Another guard's answers are its own.
    CountingGuard other;
    other.generation = guard.generation;
    other.refused_cs = 0x5000;
    m.set_memory_guard(&other);
    m.call_far(pc::FarAddress{0x5000, 0x0100});
    EXPECT_EQ(other.asked, 1);
    m.set_memory_guard(nullptr);
}

class ConstantPort final : public PortDevice {
public:
    explicit ConstantPort(std::uint8_t value) : value_(value) {}
    std::uint8_t read_port(std::uint16_t port) override {
        return static_cast<std::uint8_t>(value_ + (port & 0x0F));
    }
    void write_port(std::uint16_t port, std::uint8_t value) override {
        last_write = static_cast<std::uint16_t>((port << 8) | value);
    }
    std::uint16_t last_write = 0;

private:
    std::uint8_t value_;
};

TEST(PortBus, EachPortIsAnsweredByTheFirstDeviceThatHoldsItWhicheverWasAskedLast) {
    Machine m;
    ConstantPort first(0x10), second(0x40), late(0x70);
    m.add_port_device(0x300, 0x30F, &first);
    m.add_port_device(0x300, 0x33F, &second); // only 0x310..0x33F reach it
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(m.in8(0x301), 0x11);
        EXPECT_EQ(m.in8(0x301), 0x11);
        EXPECT_EQ(m.in8(0x312), 0x42);
        EXPECT_EQ(m.in8(0x305), 0x15);
        EXPECT_EQ(m.in8(0x350), 0xFF) << "nothing answers";
    }
    m.out8(0x312, 0xAB);
    EXPECT_EQ(second.last_write, 0x12AB);
    m.out8(0x303, 0xCD);
    EXPECT_EQ(first.last_write, 0x03CD);
    EXPECT_EQ(m.in8(0x350), 0xFF);
    m.add_port_device(0x340, 0x35F, &late);
    EXPECT_EQ(m.in8(0x350), 0x70) << "a device added later answers a port nothing held";
    EXPECT_EQ(m.in8(0x312), 0x42);
    EXPECT_FALSE(m.faults().any()) << m.faults().summary();
}

struct TimesData {
    std::uint16_t count;
};

// Accesses that cost a cycle each, while an event falls due in the middle of them.
pc::Return many_accesses(pc::Platform& p) {
    const std::uint16_t count = data_of<TimesData>(p).count;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (i % 2 == 0)
            p.poke8(pc::FarAddress{0x3000, i}, 1);
        else
            static_cast<void>(p.peek8(pc::FarAddress{0x3000, i}));
    }
    return pc::Return::far_return;
}

TEST(Clock, AnEventScheduledWhileCodeRunsFiresAtItsOwnCycle) {
    test_support::Checked<machine::VirtualPc> vpc;
    Machine& m = vpc.machine();
    data_of<TimesData>(m).count = 500;
    const std::uint64_t start = m.now();
    std::vector<std::uint64_t> fired;
    // Each event schedules the next, from inside the run.
    std::function<void()> next = [&] {
        fired.push_back(m.now());
        if (fired.size() < 5)
            m.schedule(m.now() + 37, next);
    };
    m.schedule(start + 100, next);
    call_routine(m, 0x0100, many_accesses);
    EXPECT_EQ(fired, (std::vector<std::uint64_t>{start + 100, start + 137, start + 174, start + 211,
                                                 start + 248}));
    EXPECT_EQ(m.now(), start + 500);

    // With a time gate the clock asks it before every move, access by access.
    std::vector<std::uint64_t> gated;
    m.set_time_gate([&gated](std::uint64_t to) { gated.push_back(to); });
    data_of<TimesData>(m).count = 20;
    const std::uint64_t gate_start = m.now();
    call_routine(m, 0x0100, many_accesses);
    m.set_time_gate({});
    ASSERT_EQ(gated.size(), 20u);
    for (std::uint64_t i = 0; i < 20; ++i)
        EXPECT_EQ(gated[i], gate_start + i + 1);

    data_of<TimesData>(m).count = 500;
    m.set_hard_limit(m.now() + 250);
    const std::uint64_t limited = m.now();
    EXPECT_THROW(call_routine(m, 0x0100, many_accesses), machine::MachineHalt);
    EXPECT_EQ(m.now(), limited + 251) << "the first access past the limit halts";
}

} // namespace
