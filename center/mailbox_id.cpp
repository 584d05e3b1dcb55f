/*
 * Builds a mailbox's DOS path from its id, so 26 gives USER001A.MBX; the limit keeps the id within
 * four hex digits.
 */
#include "center/mailbox_id.h"

#include "wire/hex_text.h"

namespace center {

wire::Result<std::string, std::string> mailbox_path_of_id(std::uint32_t mailbox_id) {
    if (mailbox_id > HIGHEST_MAILBOX_ID)
        return wire::failure("mailbox id " + wire::hex_upper(mailbox_id, 8) +
                             " is above 0000FFFF: it names no user folder");
    return "F:\\MAILBOX\\USER" + wire::hex_upper(mailbox_id, 4) + ".MBX";
}

} // namespace center
