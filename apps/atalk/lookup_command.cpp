#include "apps/atalk/commands.h"
#include "apps/atalk/exit_status.h"
#include "apps/atalk/lookup_table.h"

#include <iostream>
#include <limits>

namespace atalk_tool {

int run_lookup(const tool::StationOptions& options, const Patience& patience,
               const atalk::Entity& pattern, bool json) {
    tool::Station station(options);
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
    const std::vector<atalk::NbpMatch> distinct = distinct_matches(found);
    if (json)
        std::cout << lookup_json(distinct);
    else if (!distinct.empty())
        std::cout << lookup_table(distinct);
    if (distinct.empty()) {
        // Nothing on standard output says nothing to a person: standard error says why.
        std::cerr << "atalk: nothing answered the lookup of " << atalk::format_entity(pattern)
                  << " (" << patience.transmissions
                  << (patience.transmissions == 1 ? " request" : " requests") << " within "
                  << static_cast<double>(patience.timeout_cycles) / atalk::CYCLES_PER_SECOND
                  << " s)\n";
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

} // namespace atalk_tool
