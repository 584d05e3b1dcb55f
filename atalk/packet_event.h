// The trace's account of a frame a link carried: {"ev":"packet"} with the LLAP header, and for
// DDP the addresses, type, length, checksum and data, with NBP and the mail-center packets'
// header decoded. A frame that does not decode is still traced, with why.
#pragma once

#include "atalk/link.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace atalk {

// The fields of the packet event for `frame` on the link named `link` ("segment", "ltoudp").
nlohmann::json packet_event(const Frame& frame, std::string_view link);

} // namespace atalk
