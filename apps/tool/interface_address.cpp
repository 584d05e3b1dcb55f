#include "apps/tool/interface_address.h"

#include <arpa/inet.h>

namespace tool {

wire::Result<std::string, std::string> parse_interface_address(std::string_view text) {
    in_addr address{};
    const std::string copy(text);
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) {
        return wire::failure("--ltoudp-if " + in_quotes(text) +
                             " is not an IPv4 address of an interface (as 192.168.1.20)");
    }
    return copy;
}

} // namespace tool
