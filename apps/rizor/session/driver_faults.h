// --driver-fault: the AppleTalk driver's failure settings as the options ask for them, and the
// counting that turns a failure off again after its N calls (the driver's trace tells each
// call as it is answered).
#pragma once

#include "apps/rizor/options/run_options.h"
#include "atalk_card/driver.h"
#include "machine/trace.h"

#include <memory>
#include <vector>

namespace rizor {

// The settings the driver boots with: the vector, and every failure asked for.
atalk_card::DriverSettings driver_settings(const NetworkOptions& network);

// Watches the trace for the calls of each counted failure and puts the setting back to the
// driver's normal once it has answered that many.
void count_driver_faults(machine::Trace& trace, atalk_card::AtalkDriver& driver,
                         const std::vector<DriverFault>& faults);

} // namespace rizor
