// A text typed on the command line (UTF-8) as the PC sees it: code page 437, one byte a
// character, so that length rules count what the PC counts (an É is one character). A
// character code page 437 does not have is refused at once, with the same message whichever
// tool and option it came in through.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// The code page 437 bytes of `utf8`; throws center::CenterError (bad input) naming `option`,
// the character and its position when one cannot be had.
std::string cp437_argument(std::string_view utf8, std::string_view option);

} // namespace tool
