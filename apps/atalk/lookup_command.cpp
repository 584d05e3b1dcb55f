#include "apps/atalk/commands.h"
#include "apps/atalk/exit_status.h"

#include <iostream>
#include <limits>
#include <set>

namespace atalk_tool {

int run_lookup(const StationOptions& options, const Patience& patience,
               const atalk::Entity& pattern) {
    Station station(options);
    if (!station.acquire())
        return EXIT_INTERRUPTED;
    // Every answer that comes within the timeout counts, so the lookup never ends early on a
    // number of matches; the transmissions share the timeout between them.
    atalk::LookupSettings settings;
    settings.max_matches = std::numeric_limits<std::size_t>::max();
    settings.transmissions = patience.transmissions;
    settings.interval_cycles = patience.timeout_cycles / patience.transmissions;
    bool done = false;
    std::vector<atalk::NbpMatch> found;
    station.nbp().lookup(pattern, settings, [&](const std::vector<atalk::NbpMatch>& matches) {
        found = matches;
        done = true;
    });
    if (!station.run_for(patience.timeout_cycles + atalk::CYCLES_PER_SECOND, [&] { return done; }))
        return EXIT_INTERRUPTED;
    // Tuples that differ only in their enumerator print alike: one line for them.
    std::set<std::string> printed;
    for (const atalk::NbpMatch& match : found) {
        const std::string line =
            atalk::format_entity(match.entity) + " " + format_address(match.address);
        if (printed.insert(line).second)
            std::cout << line << "\n";
    }
    return found.empty() ? EXIT_FAILED : EXIT_DONE;
}

} // namespace atalk_tool
