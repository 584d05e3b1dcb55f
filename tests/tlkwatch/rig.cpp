#include "tests/tlkwatch/rig.h"

#include "resident/launch_block.h"
#include "tests/support/driver_under_test.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/packets.h"
#include "tlkwatch/routines.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tlkwatch_test {

using test_support::driver_under_test;

using test_support::pc_node;

namespace {

using tlkwatch::TlkData;

// Routines of the test's own, in a part of TLKWATCH's code segment that its routines leave.
constexpr std::uint16_t START_OFFSET = 0x0500;
constexpr std::uint16_t RUN_OFFSET = 0x0540;
static_assert(RUN_OFFSET < tlkwatch::CODE_BYTES);

const RigOptions* starting = nullptr;
const std::function<void(pc::Platform&, TlkData&)>* running = nullptr;
std::uint16_t started_psp = 0, started_code = 0, started_data = 0;

// Entered by DOS as a program is: DS = ES = the PSP, SS = the data segment.
pc::Return start(pc::Platform& p) {
    pc::Registers& r = p.registers();
    started_psp = r.ds;
    started_code = r.cs;
    started_data = r.ss;
    tlkwatch::load_code_words(p);
    r.ds = r.ss;
    TlkData& d = tlkwatch::tlk_data(p, r.ds);
    tlkwatch::init_tlk_data(d, r.ds);
    tlkwatch::save_data_segment(p);
    d.zone_name = tlkwatch::FarPointer{resident::ZONE_NAME_OFFSET, started_psp};
    const resident::LaunchBlock block{started_psp};
    block.set_active(p);
    resident::keep_launch_references(d.common, block);
    if (starting->at_start)
        starting->at_start(p, d);
    r.dx = static_cast<std::uint16_t>(started_data - started_psp + tlkwatch::DATA_AREA_BYTES / 16);
    r.ax = 0x3100; // stay resident
    p.interrupt(0x21);
    return pc::Return::normal;
}

pc::Return run_body(pc::Platform& p) {
    (*running)(p, tlkwatch::tlk_data(p, p.registers().ds));
    return pc::Return::far_return;
}

const pc::ProgramImage& test_image() {
    static std::vector<pc::RoutineEntry> routines = [] {
        const tlkwatch::RoutineTable table = tlkwatch::tlk_routines();
        std::vector<pc::RoutineEntry> all(table.entries, table.entries + table.count);
        all.push_back({START_OFFSET, start});
        all.push_back({RUN_OFFSET, run_body});
        return all;
    }();
    static const pc::ProgramImage image{"TLKWATCH",
                                        routines.data(),
                                        static_cast<std::uint16_t>(routines.size()),
                                        tlkwatch::CODE_BYTES,
                                        tlkwatch::DATA_AREA_BYTES,
                                        tlkwatch::STACK_BYTES,
                                        START_OFFSET};
    return image;
}

workstation::WorkstationConfig config_for(const RigOptions& options) {
    workstation::WorkstationConfig config;
    config.atalk =
        workstation::AtalkNetwork{.driver = options.driver, .driver_kind = driver_under_test()};
    return config;
}

} // namespace

Rig::Rig(RigOptions options)
    : ws_(config_for(options)), center_link_(ws_.segment()->attach()),
      center_(ws_.network_clock(), *center_link_,
              atalk::NodeSettings{.preferred_node = CENTER_NODE, .server = true, .seed = 7}),
      center_nbp_(ws_.network_clock(), center_, nullptr, "") {
    center_.start();
    ws_.foreground().draw_screen();
    run_seconds(3); // both nodes take their numbers
    center_socket_ = *center_.open_socket(
        0, [this](const atalk::ReceivedDdp& d) { center_heard_.push_back(d); });
    std::uint8_t tail[128] = {};
    for (std::size_t i = 0; i < options.zone.size(); ++i)
        tail[resident::ZONE_NAME_OFFSET - 0x80 + i] = options.zone[i];
    tail[resident::LAUNCH_MARKER_OFFSET - 0x80] = resident::STARTED_BY_LAUNCHER;
    tail[resident::RESIDENT_FLAGS_OFFSET - 0x80] = options.flags;
    starting = &options;
    ws_.dos().exec(test_image(), tail);
    starting = nullptr;
    psp_ = started_psp;
    code_segment_ = started_code;
    data_segment_ = started_data;
}

Rig::~Rig() {
    end_check_.at_end(m().faults());
}

TlkData& Rig::data() {
    return *reinterpret_cast<TlkData*>(
        m().memory().host_pointer(static_cast<std::uint32_t>(data_segment_) << 4));
}

void Rig::run(const std::function<void(pc::Platform&, TlkData&)>& body) {
    pc::Registers& r = m().registers();
    const pc::Registers saved = r;
    r.ds = data_segment_;
    running = &body;
    m().call_far(pc::FarAddress{code_segment_, RUN_OFFSET});
    running = nullptr;
    r = saved;
}

void Rig::open_and_prepare() {
    run([](pc::Platform& p, TlkData& d) {
        ASSERT_EQ(tlkwatch::open_socket(p, d), 0);
        tlkwatch::prepare_packet_blocks(p, d);
    });
}

void Rig::run_seconds(double seconds) {
    ws_.foreground().run_until(m().now() +
                               static_cast<std::uint64_t>(seconds * machine::PIT_INPUT_HZ));
}

void Rig::center_sends(std::vector<std::uint8_t> body, bool short_header,
                       std::uint8_t from_socket) {
    atalk::DdpDatagram d;
    d.dst = {0, tlk_node(), data().socket_number};
    d.src.socket = from_socket != 0 ? from_socket : center_socket_;
    d.ddp_type = tlkwatch::CENTER_DDP_TYPE;
    d.data = std::move(body);
    center_.send(std::move(d),
                 short_header ? atalk::DdpChecksum::none : atalk::DdpChecksum::compute);
}

void Rig::aim_at_center() {
    run([this](pc::Platform& p, TlkData& d) {
        d.session.server_address = tlkwatch::AtAddress{{0, 0}, CENTER_NODE, center_socket_};
        tlkwatch::prepare_packet_blocks(p, d);
    });
}

std::uint8_t Rig::tlk_node() {
    return pc_node(ws_);
}

std::vector<nlohmann::json> Rig::sent_packets() {
    std::vector<nlohmann::json> out;
    for (const auto& e : ws_.machine().trace().events("packet"))
        if (e.contains("llap") && e["llap"]["src"] == tlk_node() && e.contains("ddp_type"))
            out.push_back(e);
    return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

} // namespace tlkwatch_test
