// rizor's --driver-fault KIND=STATUS[,count=N] over any text: a fault or a refusal; a count,
// when given, is at least one call.
#include "apps/rizor/options/tlkwatch_options.h"
#include "fuzz/finding.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed =
        rizor::parse_driver_fault(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed && parsed->count)
        fuzz::require(*parsed->count >= 1, "a driver fault for no call at all");
    return 0;
}
