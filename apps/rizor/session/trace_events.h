// The events of the trace and their fields, as --help and the README's table tell them. Every
// event has `t_ms` (virtual milliseconds since boot), `tick` (timer ticks since boot) and `ev`.
#pragma once

#include "apps/tool/help_section.h"

#include <vector>

namespace rizor {

// One row an event (or a pair that shares its fields): the name, then the fields and when it
// is written.
std::vector<tool::HelpRow> trace_event_help();

} // namespace rizor
