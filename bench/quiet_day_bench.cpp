// The host cost of a quiet day of SHRWATCH (about 1570 polls that find nothing new) on a mail
// drive with 1,000 and 10,000 user folders beside the mailbox's own, against the same day with
// none: the lookup of the mailbox's files must not grow with the folders around it.
//
//   quiet_day_bench [RUNS]     (default 3; the median of the runs is taken)
#include "bench/median.h"
#include "bench/quiet_mailbox_rig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double DAY_MS = 24.0 * 3600 * 1000;

double day_seconds(std::size_t siblings) {
    bench::QuietMailboxRig rig(bench::RigShape{siblings, 1});
    const auto start = std::chrono::steady_clock::now();
    rig.run_ms(DAY_MS);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median_day_seconds(std::size_t siblings, int runs) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i)
        seconds.push_back(day_seconds(siblings));
    return bench::median(seconds);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double none = median_day_seconds(0, runs);
    std::printf("quiet day, no sibling folders:      %8.3f s\n", none);
    for (std::size_t siblings : {1000u, 10000u}) {
        const double with = median_day_seconds(siblings, runs);
        std::printf("quiet day, %5zu sibling folders:   %8.3f s  ratio %.2f\n", siblings, with,
                    with / none);
    }
    return 0;
}
