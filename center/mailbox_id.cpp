#include "center/mailbox_id.h"

#include <cstdio>

namespace center {

wire::Result<std::string, std::string> mailbox_path_of_id(std::uint32_t mailbox_id) {
    char text[32];
    if (mailbox_id > HIGHEST_MAILBOX_ID) {
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(mailbox_id));
        return wire::failure("mailbox id " + std::string(text) +
                             " is above 0000FFFF: it names no user folder");
    }
    std::snprintf(text, sizeof text, "F:\\MAILBOX\\USER%04X.MBX",
                  static_cast<unsigned>(mailbox_id));
    return std::string(text);
}

} // namespace center
