// The ports of the standard devices that a PC of this kind has or may lack: a write to one of
// them that no modelled device takes goes to a device this PC does not model, or to none that
// is fitted, and harms nothing. Only a write to a port outside them is a fault.
#pragma once

#include <cstdint>

namespace machine {

bool standard_pc_port(std::uint16_t port);

} // namespace machine
