// rizor's --launch-bytes OFFSET=HEX over any text: what it takes lies within the launch block.
#include "apps/rizor/options/tlkwatch_options.h"
#include "fuzz/finding.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed =
        rizor::parse_launch_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed)
        return 0;
    fuzz::require(parsed->psp_offset >= 0x80, "launch bytes before the launch block");
    fuzz::require(parsed->psp_offset + parsed->bytes.size() <= 0x100,
                  "launch bytes past the end of the launch block");
    return 0;
}
