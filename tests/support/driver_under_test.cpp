#include "tests/support/driver_under_test.h"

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
    return settings.network_info_status != plain.network_info_status ||
           settings.initialise_status != plain.initialise_status || settings.timer_status ||
           settings.cancel_status || settings.socket_open_status || settings.socket_close_status ||
           settings.lookup_status || settings.lookup_refusal || settings.nested_call_backs;
}

std::uint8_t pc_node(workstation::Workstation& ws) {
    if (workstation::DriverProgram* program = ws.driver_program())
        return program->node();
    const atalk_card::AtalkDriver* driver = ws.atalk_card();
    return driver != nullptr && driver->node() != nullptr ? driver->node()->node_number() : 0;
}

} // namespace test_support
