// rizor's durations (--run, script times) over any text: a value or a refusal, never a crash
// or an overflow.
#include "apps/rizor/options/duration.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed =
        rizor::parse_duration(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)parsed.ok();
    return 0;
}
