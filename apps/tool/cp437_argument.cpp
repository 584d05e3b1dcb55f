#include "apps/tool/cp437_argument.h"

#include "center/cp437_text.h"

#include <limits>

namespace tool {

std::string cp437_argument(std::string_view utf8, std::string_view option) {
    // Lengths are each option's own rule, checked on the result.
    return center::encode_cp437(utf8, option, std::numeric_limits<std::size_t>::max());
}

} // namespace tool
