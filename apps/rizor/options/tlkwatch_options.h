// `rizor tlkwatch`'s command line: the options it shares with `rizor shrwatch`
// (common_options.h), TLKWATCH's launch block fields (zone, center and mailbox ids, fetch
// word, and any bytes written last), the network (the in-process segment or LocalTalk over
// UDP, a capture), the driver (its vector and failures) and the mail center's server.
#pragma once

#include "apps/rizor/options/common_options.h"
#include "apps/rizor/options/run_options.h"
#include "apps/tool/in_quotes.h"
#include "wire/result.h"

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace rizor {

struct TlkwatchArguments {
    CommonArguments common;
    std::string zone;
    std::string center_id;
    std::string mailbox_id;
    std::string fetch_word;
    std::vector<std::string> launch_bytes;
    std::string net;
    std::string ltoudp_interface;
    std::string pcap;
    std::string driver;
    std::string driver_vector;
    std::vector<std::string> driver_faults;
    std::string center_root;
    std::string center_zone;
    bool no_center = false;
    bool center = false;
};

void add_tlkwatch_options(CLI::App& command, TlkwatchArguments& arguments);
wire::Result<RunOptions, std::string> tlkwatch_run_options(const TlkwatchArguments& arguments);

// --launch-bytes OFFSET=HEX: a PSP offset 0x80..0xFF and the bytes from there, two hex digits
// each, that must end within the block.
wire::Result<LaunchBytes, std::string> parse_launch_bytes(std::string_view text);

// --driver-fault KIND=STATUS[,count=N].
wire::Result<DriverFault, std::string> parse_driver_fault(std::string_view text);

} // namespace rizor
