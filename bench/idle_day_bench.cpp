// The host cost of an idle day: the foreground waits for a key through DOS (so DOS issues
// INT 28h after every event) while one resident program hooks INT 08h and INT 28h.
#include "workstation/workstation.h"

#include <benchmark/benchmark.h>

namespace {

constexpr std::uint16_t TIMER_HOOK = 0x0100;
constexpr std::uint16_t IDLE_HOOK = 0x0110;
constexpr std::uint16_t ENTRY = 0x0010;

// The resident program's state sits at the start of its code segment.
struct HookState {
    pc::FarAddress previous_timer;
    pc::FarAddress previous_idle;
    std::uint32_t ticks;
    std::uint32_t idle_calls;
};

HookState& state(pc::Platform& p) {
    return *static_cast<HookState*>(p.near_data(p.registers().cs));
}

pc::Return timer_hook(pc::Platform& p) {
    p.call_as_interrupt(state(p).previous_timer);
    ++state(p).ticks;
    return pc::Return::normal;
}

pc::Return idle_hook(pc::Platform& p) {
    p.call_as_interrupt(state(p).previous_idle);
    ++state(p).idle_calls;
    return pc::Return::normal;
}

pc::FarAddress get_vector(pc::Platform& p, std::uint8_t number) {
    p.registers().ax = static_cast<std::uint16_t>(0x3500 | number);
    p.interrupt(0x21);
    return pc::FarAddress{p.registers().es, p.registers().bx};
}

void set_vector(pc::Platform& p, std::uint8_t number, std::uint16_t offset) {
    pc::Registers& r = p.registers();
    r.ds = r.cs;
    r.dx = offset;
    r.ax = static_cast<std::uint16_t>(0x2500 | number);
    p.interrupt(0x21);
}

pc::Return entry(pc::Platform& p) {
    const std::uint16_t psp = p.registers().es;
    state(p) = HookState{get_vector(p, 0x08), get_vector(p, 0x28), 0, 0};
    set_vector(p, 0x08, TIMER_HOOK);
    set_vector(p, 0x28, IDLE_HOOK);
    p.registers().dx = static_cast<std::uint16_t>(p.registers().cs - psp + 0x10);
    p.registers().ax = 0x3100; // keep PSP and code
    p.interrupt(0x21);
    return pc::Return::normal;
}

constexpr pc::RoutineEntry ROUTINES[] = {
    {ENTRY, entry}, {TIMER_HOOK, timer_hook}, {IDLE_HOOK, idle_hook}};
constexpr pc::ProgramImage HOOKS = {"HOOKS", ROUTINES, 3, 0x100, 0x200, 0x100, ENTRY};

void IdleDayWithOneResidentHook(benchmark::State& bench) {
    for (auto _ : bench) {
        workstation::Workstation ws{workstation::WorkstationConfig{}};
        ws.machine().trace().set_keep(false);
        std::uint8_t tail[128] = {};
        ws.dos().exec(HOOKS, tail);
        ws.foreground().draw_screen();
        ws.foreground().run_until(machine::Machine::ms_to_cycles(24.0 * 3600 * 1000));
        benchmark::DoNotOptimize(ws.machine().ticks_since_boot());
        bench.counters["ticks"] = static_cast<double>(ws.machine().ticks_since_boot());
    }
}
BENCHMARK(IdleDayWithOneResidentHook)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
