#include "apps/atalk/commands.h"
#include "apps/atalk/exit_status.h"

#include <iostream>
#include <limits>

namespace atalk_tool {

int run_capture(const StationOptions& options, const std::string& path,
                std::optional<std::uint64_t> run_cycles) {
    // The file first: one that cannot be made is refused before the network is touched.
    atalk::PcapWriter capture(path);
    Station station(options, &capture);
    bool ran_out = station.acquire();
    if (ran_out)
        ran_out = run_cycles ? station.run_for(*run_cycles)
                             : station.run_until(std::numeric_limits<std::uint64_t>::max());
    capture.flush();
    std::cout << "captured " << capture.frames_written() << " frames into " << path << std::endl;
    return ran_out ? EXIT_DONE : EXIT_INTERRUPTED;
}

} // namespace atalk_tool
