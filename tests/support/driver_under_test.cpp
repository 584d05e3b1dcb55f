/*
 * Chooses the driver from the environment and answers what depends on that choice. pc_node and
 * frames_out_cycles ask the workstation itself for a driver program, so they follow what was
 * loaded, not the environment variable.
 */
#include "tests/support/driver_under_test.h"

#include "atalk/ddp.h"
#include "atalk/llap.h"

#include <cstdlib>
#include <string_view>

namespace test_support {

workstation::DriverKind driver_under_test() {
    const char* driver = std::getenv("MAILWATCH_DRIVER");
    return driver != nullptr && std::string_view(driver) == "program"
               ? workstation::DriverKind::program
               : workstation::DriverKind::stand_in;
}

bool asks_for_failures(const atalk_card::DriverSettings& settings) {
    const atalk_card::DriverSettings plain{};
    // The first two statuses are compared with default settings, so a default other than zero does
    // not count as a failure; the others count as soon as they are set.
    return settings.network_info_status != plain.network_info_status ||
           settings.initialise_status != plain.initialise_status || settings.timer_status ||
           settings.cancel_status || settings.socket_open_status || settings.socket_close_status ||
           settings.lookup_status || settings.lookup_refusal || settings.nested_call_backs;
}

std::uint8_t pc_node(workstation::Workstation& ws) {
    if (workstation::DriverProgram* program = ws.driver_program())
        return program->node();
    const atalk_card::AtalkDriver* driver = ws.atalk_card();
    // A driver that holds no node yet also gives 0, so a caller can ask before an address is
    // taken.
    return driver != nullptr && driver->node() != nullptr ? driver->node()->node_number() : 0;
}

std::uint64_t frames_out_cycles(workstation::Workstation& ws, unsigned frames,
                                std::uint16_t data_bytes) {
    workstation::DriverProgram* program = ws.driver_program();
    if (program == nullptr)
        return 0;
    constexpr std::uint64_t FCS_BYTES = 2, END_CHARACTERS = 2;
    const std::uint64_t frame_bytes =
        atalk::LLAP_HEADER_SIZE + atalk::DDP_LONG_HEADER_SIZE + data_bytes + FCS_BYTES;
    // With headers of 3 and 13 bytes, 100 data bytes make a frame of 118 bytes, so 2 * 118 + 2 =
    // 238 characters; two such frames take 476 character times.
    const std::uint64_t characters = 2 * frame_bytes + END_CHARACTERS;
    return frames * characters * program->uart().character_cycles();
}

} // namespace test_support
