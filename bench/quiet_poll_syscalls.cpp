// Runs SHRWATCH's quiet polls for bench/host-cost, which counts the host system calls they make
// with the kernel's own tracer: it runs this program twice, with two numbers of polls, and
// divides the difference, so that everything before the polls (start-up, the mailbox's
// creation, the first poll) drops out.
//
//   quiet_poll_syscalls POLLS [SIBLING_FOLDERS [MOUNT_DEPTH]]
//
// It prints the DOS file calls and the host file calls that DOS counts itself per poll; the
// DOS calls are counted only when asked (`--dos-calls` first), since tracing them allocates.
#include "bench/quiet_mailbox_rig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t host_total(const dos::HostFsCounters& c) {
    return c.opens + c.reads + c.writes + c.seeks + c.closes + c.stats;
}

bool is_file_call(const std::string& fn) {
    return fn == "3D" || fn == "3E" || fn == "3F" || fn == "40" || fn == "42";
}

} // namespace

int main(int argc, char** argv) {
    bool count_dos_calls = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--dos-calls") == 0) {
        count_dos_calls = true;
        first = 2;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: quiet_poll_syscalls [--dos-calls] POLLS [SIBLINGS [DEPTH]]\n");
        return 2;
    }
    const auto polls = std::strtoull(argv[first], nullptr, 10);
    bench::RigShape shape;
    if (argc > first + 1)
        shape.sibling_folders = std::strtoull(argv[first + 1], nullptr, 10);
    if (argc > first + 2)
        shape.mount_depth = std::strtoull(argv[first + 2], nullptr, 10);
    if (polls == 0) {
        std::fprintf(stderr, "quiet_poll_syscalls: POLLS must be at least 1\n");
        return 2;
    }

    bench::QuietMailboxRig rig(shape);
    std::uint64_t dos_calls = 0;
    std::uint64_t dos_file_calls = 0;
    if (count_dos_calls) {
        rig.workstation().dos().set_trace_calls(true);
        rig.workstation().machine().trace().add_listener([&](const nlohmann::json& event) {
            if (event["ev"] != "dos" || event["program"] != "SHRWATCH")
                return;
            ++dos_calls;
            if (is_file_call(event["fn"].get<std::string>()))
                ++dos_file_calls;
        });
    }
    const std::uint64_t host_before = host_total(rig.workstation().dos().host_fs_calls());
    rig.run_polls(polls);
    const std::uint64_t host_calls =
        host_total(rig.workstation().dos().host_fs_calls()) - host_before;
    const auto per_poll = [&](std::uint64_t n) {
        return static_cast<double>(n) / static_cast<double>(polls);
    };
    if (count_dos_calls)
        std::printf("dos_calls_per_poll %.2f\ndos_file_calls_per_poll %.2f\n", per_poll(dos_calls),
                    per_poll(dos_file_calls));
    std::printf("own_host_fs_count_per_poll %.2f\n", per_poll(host_calls));
    return 0;
}
