// Mailbox ids, as TLKWATCH names a mailbox to the packet server: mailbox id N is the user
// folder USER%04X.MBX in the store's MAILBOX folder (id 1: F:\MAILBOX\USER0001.MBX, the store's
// default mailbox), so ids run from 0 to 0xFFFF. Written once here, for the server and for
// whatever opens the store a TLKWATCH launch block names.
#pragma once

#include "wire/result.h"

#include <cstdint>
#include <string>

namespace center {

constexpr std::uint32_t HIGHEST_MAILBOX_ID = 0xFFFF;

// The 23-character DOS path of a mailbox id, F:\MAILBOX\USER%04X.MBX, or why there is none.
wire::Result<std::string, std::string> mailbox_path_of_id(std::uint32_t mailbox_id);

} // namespace center
