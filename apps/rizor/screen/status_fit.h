// The live screen's status line made to fit the terminal's width rather than cut wherever the
// width falls: the flags' names give way first, then the end of the latest event, which is cut
// with an ellipsis so that the user sees there is more (the account has it whole).
#pragma once

#include <string>

namespace rizor {

struct StatusParts {
    std::string full_head;  // virtual time, flags with their names, whether resident
    std::string short_head; // the same with the flags' value only
    std::string latest;     // the latest event, or a key's answer
};

// At most `width` characters (UTF-8 counted by character).
std::string fit_status_line(const StatusParts& parts, int width);

} // namespace rizor
