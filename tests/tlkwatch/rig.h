// TLKWATCH's code and data in a workstation whose AppleTalk driver is on an in-process
// segment, with a host node beside it where the mail center would be. A small start routine
// in TLKWATCH's code segment loads it as start-up would (code words, data, data segment saved,
// the launch block's zone) and keeps it resident; tests then run TLKWATCH's procedures as its
// own code, and the driver calls its routines back as it would.
#pragma once

#include "atalk/nbp_service.h"
#include "atalk/node.h"
#include "atalk_card/driver.h"
#include "tests/support/fault_check.h"
#include "tlkwatch/state.h"
#include "workstation/workstation.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlkwatch_test {

// The mail center's node, and the name it registers.
constexpr std::uint8_t CENTER_NODE = 200;
constexpr const char* CENTER_NAME = "00001234:KelvoMC";

struct RigOptions {
    atalk_card::DriverSettings driver;
    // The launch block's bytes from the zone name on (0xA9).
    std::vector<std::uint8_t> zone = {'S', 'a', 'l', 'e', 's', 0};
    // The flags byte as the launcher leaves it; FLAG_ACTIVE is set at start as start-up does.
    std::uint8_t flags = 0x06;
    // Run inside TLKWATCH's start routine, before it stays resident.
    std::function<void(pc::Platform&, tlkwatch::TlkData&)> at_start;
};

// At its end the rig checks that no fault was reported, the driver's detectors included
// (tests/support/fault_check.h).
class Rig {
public:
    explicit Rig(RigOptions options = {});
    ~Rig();
    // The test provokes faults and asserts on them itself.
    void expect_faults() { end_check_.expect_faults(); }

    workstation::Workstation& ws() { return ws_; }
    machine::Machine& m() { return ws_.machine(); }
    tlkwatch::TlkData& data();
    std::uint16_t psp() const { return psp_; }
    std::uint16_t code_segment() const { return code_segment_; }
    std::uint16_t data_segment() const { return data_segment_; }

    // Runs `body` as TLKWATCH's own code: CS its code segment, DS its data segment.
    void run(const std::function<void(pc::Platform&, tlkwatch::TlkData&)>& body);
    // Opens TLKWATCH's socket and gives its blocks their buffers, as start-up does.
    void open_and_prepare();
    void run_seconds(double seconds);

    // The mail center's side.
    atalk::Node& center() { return center_; }
    atalk::NbpService& center_nbp() { return center_nbp_; }
    std::uint8_t center_socket() const { return center_socket_; }
    const std::vector<atalk::ReceivedDdp>& center_heard() const { return center_heard_; }
    void clear_heard() { center_heard_.clear(); }
    // A datagram from the center's socket (or `from_socket` of its node) to TLKWATCH's, with
    // a long header and checksum unless `short_header`.
    void center_sends(std::vector<std::uint8_t> body, bool short_header = false,
                      std::uint8_t from_socket = 0);
    // Points server_address at the center's node and socket (network 0).
    void aim_at_center();

    // Every packet trace event that TLKWATCH's node put on the segment.
    std::vector<nlohmann::json> sent_packets();
    std::uint8_t tlk_node();

private:
    workstation::Workstation ws_;
    std::unique_ptr<atalk::Link> center_link_;
    atalk::Node center_;
    atalk::NbpService center_nbp_;
    std::uint8_t center_socket_ = 0;
    std::vector<atalk::ReceivedDdp> center_heard_;
    std::uint16_t psp_ = 0, code_segment_ = 0, data_segment_ = 0;
    test_support::FaultCheck end_check_;
};

// Lower-case hex of bytes, as the trace writes DDP data.
std::string hex(const std::vector<std::uint8_t>& bytes);

} // namespace tlkwatch_test
