// The host cost of the AppleTalk driver in the virtual PC: a datagram from a host node through
// the in-process segment, the card's interrupt and the listener's two phases; a DDP write
// issued by a program, out to the host node; and an idle virtual hour with the driver resident
// and a program's timer re-armed every 45 s from its own completion.
#include "atalk/node.h"
#include "atalk_card/driver.h"
#include "workstation/workstation.h"

#include <benchmark/benchmark.h>

namespace {

using namespace atalk_card;

constexpr std::uint16_t LISTENER = 0x10;
constexpr std::uint16_t SECOND_PHASE = 0x20;
constexpr std::uint16_t ON_TIMER = 0x30;
constexpr std::uint16_t BLOCK = 0x100;
constexpr std::uint16_t BUFFER = 0x400;
constexpr std::uint16_t SESSION_PERIOD_UNITS = 180; // 45 s

// The program's side, for the routines the driver calls.
struct Program {
    machine::Machine* machine = nullptr;
    std::uint16_t segment = 0;
    std::uint64_t handed_over = 0;
    std::uint64_t completions = 0;
};
Program program;

pc::FarAddress at(std::uint16_t offset) {
    return {program.segment, offset};
}

void issue(pc::Platform& p, std::uint16_t block) {
    pc::Registers& r = p.registers();
    const pc::Registers saved = r;
    r.ds = program.segment;
    r.bx = block;
    p.interrupt(0x5C);
    r = saved;
}

pc::Return listener_first(pc::Platform& p) {
    pc::Registers& r = p.registers();
    r.ds = program.segment;
    r.bx = BUFFER;
    r.es = program.segment;
    r.dx = SECOND_PHASE;
    return pc::Return::normal; // CX, the length, is the room
}

pc::Return listener_second(pc::Platform&) {
    ++program.handed_over;
    return pc::Return::normal;
}

pc::Return on_timer(pc::Platform& p) {
    ++program.completions;
    p.poke16(at(BLOCK).plus(12), SESSION_PERIOD_UNITS);
    issue(p, BLOCK);
    return pc::Return::normal;
}

// A workstation with the driver on a segment, a host node beside it, and a program's memory.
struct Rig {
    Rig()
        : ws(config()), peer_link(ws.segment()->attach()),
          peer(ws.network_clock(), *peer_link, atalk::NodeSettings{.preferred_node = 200}) {
        ws.machine().trace().set_keep(false);
        program = Program{&ws.machine(), ws.dos().allocate(0x80, ws.dos().shell_psp()).segment};
        machine::Machine& m = ws.machine();
        m.bind(at(LISTENER), listener_first, "program");
        m.bind(at(SECOND_PHASE), listener_second, "program");
        m.bind(at(ON_TIMER), on_timer, "program");
        peer.start();
        ws.foreground().draw_screen();
        ws.foreground().run_until(m.now() + 3 * machine::PIT_INPUT_HZ);
        peer_socket = *peer.open_socket(0, [this](const atalk::ReceivedDdp&) { ++peer_heard; });
    }
    static workstation::WorkstationConfig config() {
        workstation::WorkstationConfig c;
        c.atalk = workstation::AtalkNetwork{};
        return c;
    }
    void block(std::uint16_t offset, std::uint16_t command) {
        machine::Memory& memory = ws.machine().memory();
        for (std::uint16_t i = 0; i < 32; ++i)
            memory.write8(at(offset).plus(i), 0);
        memory.write16(at(offset), command);
    }
    std::uint8_t open_socket() {
        block(BLOCK, COMMAND_OPEN_SOCKET);
        ws.machine().memory().write16(at(BLOCK).plus(14), LISTENER);
        ws.machine().memory().write16(at(BLOCK).plus(16), program.segment);
        issue(ws.machine(), BLOCK);
        return ws.machine().memory().read8(at(BLOCK).plus(12));
    }

    workstation::Workstation ws;
    std::unique_ptr<atalk::Link> peer_link;
    atalk::Node peer;
    std::uint8_t peer_socket = 0;
    std::uint64_t peer_heard = 0;
};

void DatagramThroughTheDriver(benchmark::State& state) {
    Rig rig;
    const std::uint8_t socket = rig.open_socket();
    atalk::DdpDatagram d;
    d.dst = {0, rig.ws.atalk_card()->node()->node_number(), socket};
    d.src.socket = rig.peer_socket;
    d.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
    d.data.assign(46, 0x5A); // a request's length
    machine::Machine& m = rig.ws.machine();
    for (auto _ : state) {
        const std::uint64_t before = program.handed_over;
        rig.peer.send(d, atalk::DdpChecksum::compute);
        while (program.handed_over == before)
            m.wait_for_next_event();
    }
    state.counters["handed_over"] = static_cast<double>(program.handed_over);
}
BENCHMARK(DatagramThroughTheDriver);

void DdpWriteThroughTheDriver(benchmark::State& state) {
    Rig rig;
    const std::uint8_t socket = rig.open_socket();
    machine::Machine& m = rig.ws.machine();
    constexpr std::uint16_t WRITE = 0x140;
    constexpr std::uint16_t DATA = 0x200;
    rig.block(WRITE, COMMAND_DDP_WRITE);
    machine::Memory& memory = m.memory();
    // The destination (network high byte first, node, socket), the source socket, the DDP
    // type, the data's address and length, a checksum.
    memory.write8(at(WRITE).plus(8), 0);
    memory.write8(at(WRITE).plus(9), 0);
    memory.write8(at(WRITE).plus(10), 200);
    memory.write8(at(WRITE).plus(11), rig.peer_socket);
    memory.write8(at(WRITE).plus(12), socket);
    memory.write8(at(WRITE).plus(13), atalk::DDP_TYPE_MAIL_CENTER);
    memory.write16(at(WRITE).plus(14), DATA);
    memory.write16(at(WRITE).plus(16), program.segment);
    memory.write16(at(WRITE).plus(18), 46);
    memory.write8(at(WRITE).plus(20), 1);
    for (auto _ : state) {
        const std::uint64_t before = rig.peer_heard;
        issue(m, WRITE);
        while (rig.peer_heard == before)
            m.wait_for_next_event();
    }
    state.counters["peer_heard"] = static_cast<double>(rig.peer_heard);
}
BENCHMARK(DdpWriteThroughTheDriver);

void IdleHourWithTheDriverAndATimer(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        rig.block(BLOCK, COMMAND_TIMER);
        machine::Memory& memory = rig.ws.machine().memory();
        memory.write16(at(BLOCK).plus(4), ON_TIMER);
        memory.write16(at(BLOCK).plus(6), program.segment);
        memory.write16(at(BLOCK).plus(12), SESSION_PERIOD_UNITS);
        issue(rig.ws.machine(), BLOCK);
        program.completions = 0;
        rig.ws.foreground().run_until(rig.ws.machine().now() + 3600ull * machine::PIT_INPUT_HZ);
        state.counters["completions"] = static_cast<double>(program.completions);
    }
}
BENCHMARK(IdleHourWithTheDriverAndATimer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
