/*
 * Maps each requested failure of a driver call to that call's status setting. At start-up
 * driver_settings switches the failures on through apply. During the run, the trace listener added
 * by count_driver_faults recognises answered commands with is_call, counts them down, and calls
 * apply again to restore the normal value. The counting sees only events traced after the listener
 * is added, so it must be in place before the first call that should count.
 */
#include "apps/rizor/session/driver_faults.h"

#include <string>

namespace rizor {

namespace {

using atalk_card::DriverSettings;

// The commands of each call, as the driver's trace names them.
bool is_call(DriverCall call, std::uint16_t command) {
    namespace d = atalk_card;
    switch (call) {
    case DriverCall::info:
        return command == d::COMMAND_NETWORK_INFO;
    case DriverCall::init:
        return command == d::COMMAND_INITIALISE;
    case DriverCall::open:
        return command == d::COMMAND_OPEN_SOCKET;
    case DriverCall::close:
        return command == d::COMMAND_CLOSE_SOCKET;
    case DriverCall::lookup:
        // A lookup may carry ASYNC_FLAG in its command word; masking it out counts both forms. The
        // other cases compare the whole word.
        return (command & ~d::ASYNC_FLAG) == d::COMMAND_NBP_LOOKUP;
    case DriverCall::timer:
        return command == d::COMMAND_TIMER;
    case DriverCall::cancel:
        return command == d::COMMAND_CANCEL_TIMER;
    }
    return false;
}

// Sets the failure, or puts back the driver's normal answer when `on` is false.
void apply(DriverSettings& settings, const DriverFault& fault, bool on) {
    // Default-constructed settings supply the normal info and initialise statuses. The other
    // settings are optionals, where empty means no forced status.
    const DriverSettings normal;
    switch (fault.call) {
    case DriverCall::info:
        settings.network_info_status = on ? fault.status : normal.network_info_status;
        break;
    case DriverCall::init:
        settings.initialise_status = on ? fault.status : normal.initialise_status;
        break;
    case DriverCall::open:
        settings.socket_open_status = on ? std::optional<std::int16_t>(fault.status) : std::nullopt;
        break;
    case DriverCall::close:
        settings.socket_close_status =
            on ? std::optional<std::int16_t>(fault.status) : std::nullopt;
        break;
    case DriverCall::lookup:
        settings.lookup_status = on ? std::optional<std::int16_t>(fault.status) : std::nullopt;
        break;
    case DriverCall::timer:
        settings.timer_status = on ? std::optional<std::int16_t>(fault.status) : std::nullopt;
        break;
    case DriverCall::cancel:
        settings.cancel_status = on ? std::optional<std::int16_t>(fault.status) : std::nullopt;
        break;
    }
}

struct Countdown {
    DriverFault fault;
    std::uint32_t calls_left = 0;
};

} // namespace

DriverSettings driver_settings(const NetworkOptions& network) {
    DriverSettings settings;
    settings.vector = network.driver_vector;
    // Applied in order, so of two faults for the same call the later one's status stands.
    for (const DriverFault& fault : network.driver_faults) {
        apply(settings, fault, true);
    }
    return settings;
}

void count_driver_faults(machine::Trace& trace, atalk_card::AtalkDriver& driver,
                         const std::vector<DriverFault>& faults) {
    // Shared because the listener outlives this function, and copies of it must count down the
    // same numbers. The driver is held by reference only, so it must live as long as events can
    // arrive.
    auto countdowns = std::make_shared<std::vector<Countdown>>();
    for (const DriverFault& fault : faults) {
        // A fault without a count gets no countdown and stays on for the whole run.
        if (fault.count) {
            countdowns->push_back(Countdown{fault, *fault.count});
        }
    }
    if (countdowns->empty()) {
        return;
    }
    trace.add_listener([countdowns, &driver](const nlohmann::json& event) {
        // A command as the driver answered it, not a call-back.
        if (event.value("ev", "") != "driver" || !event.contains("status") ||
            event.contains("callback")) {
            return;
        }
        // The command is traced as hexadecimal text; an event without one reads as command 0.
        const auto command =
            static_cast<std::uint16_t>(std::stoul(event.value("command", "0"), nullptr, 16));
        for (Countdown& countdown : *countdowns) {
            if (countdown.calls_left == 0 || !is_call(countdown.fault.call, command)) {
                continue;
            }
            // With a count of 2, the first matching answer leaves 1 and the failure stays on; the
            // second leaves 0 and restores the normal setting. At 0 the countdown is spent, and
            // the check above skips it from then on.
            if (--countdown.calls_left == 0) {
                apply(driver.settings(), countdown.fault, false);
            }
        }
    });
}

} // namespace rizor
