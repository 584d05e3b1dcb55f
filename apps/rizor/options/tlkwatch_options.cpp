#include "apps/rizor/options/tlkwatch_options.h"

#include "apps/rizor/script/network_script.h"
#include "apps/tool/interface_address.h"
#include "apps/tool/number.h"
#include "atalk_card/driver_status.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace rizor {

namespace {

// NBP bounds every part of a name, the zone included, at 32 characters.
constexpr std::size_t ZONE_MAX_CHARS = resident::ZONE_NAME_MAX_CHARS;
constexpr std::uint64_t LAUNCH_BLOCK_END = 0x100;
constexpr std::uint64_t LOWEST_DRIVER_VECTOR = 0x40;

struct DriverCallName {
    std::string_view name;
    DriverCall call;
};
constexpr std::array<DriverCallName, 7> DRIVER_CALLS = {{
    {"info", DriverCall::info},
    {"init", DriverCall::init},
    {"open", DriverCall::open},
    {"close", DriverCall::close},
    {"lookup", DriverCall::lookup},
    {"timer", DriverCall::timer},
    {"cancel", DriverCall::cancel},
}};

// The driver refuses these calls with one status only.
// Eight characters as the launch block holds them: written as given, any printable ASCII, so
// that a digit TLKWATCH reads oddly can be tried.
wire::Result<void, std::string> read_hex8_field(const CLI::App* command, const std::string& option,
                                                const std::string& text,
                                                std::array<char, launcher::HEX_ID_DIGITS>& field) {
    if (!given(command, option)) {
        return {};
    }
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    if (text.size() != launcher::HEX_ID_DIGITS || !printable) {
        return refused(option, tool::in_quotes(text) + " is not 8 characters, as 0000001F");
    }
    std::copy(text.begin(), text.end(), field.begin());
    return {};
}

wire::Result<void, std::string> read_launch_fields(const TlkwatchArguments& arguments,
                                                   RunOptions& options) {
    const CLI::App* command = arguments.common.command;
    launcher::LaunchSettings& launch = options.launch;
    if (given(command, "--zone")) {
        if (arguments.zone.size() > ZONE_MAX_CHARS) {
            return refused("--zone", "a zone name has at most 32 characters, not " +
                                         std::to_string(arguments.zone.size()));
        }
        launch.zone_name = arguments.zone;
    }
    if (auto wrong = read_hex8_field(command, "--center-id", arguments.center_id, launch.center_id);
        !wrong) {
        return wrong;
    }
    if (auto wrong =
            read_hex8_field(command, "--mailbox-id", arguments.mailbox_id, launch.mailbox_id);
        !wrong) {
        return wrong;
    }
    if (given(command, "--fetch-word")) {
        wire::Result<std::int16_t, std::string> word = parse_signed_word(arguments.fetch_word);
        if (!word) {
            return refused("--fetch-word", word.error());
        }
        launch.fetch_word = *word;
    }
    for (const std::string& text : arguments.launch_bytes) {
        wire::Result<LaunchBytes, std::string> bytes = parse_launch_bytes(text);
        if (!bytes) {
            return refused("--launch-bytes", bytes.error());
        }
        options.launch.written_last.push_back(*bytes);
    }
    return {};
}

wire::Result<void, std::string> read_driver(const TlkwatchArguments& arguments,
                                            RunOptions& options) {
    const CLI::App* command = arguments.common.command;
    NetworkOptions& network = options.network;
    if (given(command, "--driver-vector")) {
        if (arguments.driver_vector == "none") {
            network.driver_vector.reset();
        } else {
            wire::Result<std::uint64_t, std::string> vector =
                tool::parse_number(arguments.driver_vector, 0xFF);
            if (!vector || *vector < LOWEST_DRIVER_VECTOR) {
                return refused("--driver-vector", tool::in_quotes(arguments.driver_vector) +
                                                      " is not a vector 0x40..0xFF, nor none");
            }
            network.driver_vector = static_cast<std::uint8_t>(*vector);
        }
    }
    if (given(command, "--driver")) {
        if (arguments.driver != "stand-in" && arguments.driver != "program") {
            return refused("--driver", tool::in_quotes(arguments.driver) +
                                           " is not a driver: stand-in or program");
        }
        network.driver_program = arguments.driver == "program";
    }
    for (const std::string& text : arguments.driver_faults) {
        wire::Result<DriverFault, std::string> fault = parse_driver_fault(text);
        if (!fault) {
            return refused("--driver-fault", fault.error());
        }
        network.driver_faults.push_back(*fault);
    }
    if (network.driver_program && !network.driver_faults.empty()) {
        return refused("--driver-fault", "only the stand-in fails calls on request: not with "
                                         "--driver program");
    }
    return {};
}

wire::Result<void, std::string> read_network(const TlkwatchArguments& arguments,
                                             RunOptions& options) {
    const CLI::App* command = arguments.common.command;
    NetworkOptions& network = options.network;
    if (given(command, "--net")) {
        if (arguments.net != "segment" && arguments.net != "ltoudp") {
            return refused("--net", tool::in_quotes(arguments.net) +
                                        " is not a network: segment or "
                                        "ltoudp");
        }
        network.ltoudp = arguments.net == "ltoudp";
    }
    if (given(command, "--ltoudp-if")) {
        if (!network.ltoudp) {
            return refused("--ltoudp-if", "needs --net ltoudp");
        }
        wire::Result<std::string, std::string> address =
            tool::parse_interface_address(arguments.ltoudp_interface);
        if (!address) {
            return wire::failure(address.error());
        }
        network.ltoudp_interface = *address;
    }
    if (given(command, "--pcap")) {
        network.pcap = arguments.pcap;
    }
    // The server comes along on the segment, where nothing else could serve; on LocalTalk over
    // UDP another process usually does.
    network.center_in_process = network.ltoudp ? arguments.center : !arguments.no_center;
    if (given(command, "--center-root")) {
        std::error_code error;
        if (!std::filesystem::is_directory(arguments.center_root, error)) {
            return refused("--center-root",
                           tool::in_quotes(arguments.center_root) + " is not a folder");
        }
        network.center_root = std::filesystem::absolute(arguments.center_root, error);
    }
    if (given(command, "--center-zone")) {
        if (arguments.center_zone.empty() || arguments.center_zone.size() > ZONE_MAX_CHARS) {
            return refused("--center-zone", "a zone name has 1 to 32 characters");
        }
        network.center_zone = arguments.center_zone;
    }
    return {};
}

// On LocalTalk over UDP the PC's clock is held to the host's: only a factor of real time will
// do, and it is 1 unless told otherwise.
wire::Result<void, std::string> read_pace_on_the_wire(const TlkwatchArguments& arguments,
                                                      RunOptions& options) {
    if (!options.network.ltoudp) {
        return {};
    }
    if (!given(arguments.common.command, "--speed")) {
        options.speed = Speed{Pace::factor, 1.0};
        return {};
    }
    if (options.speed.pace != Pace::factor) {
        return refused("--speed", tool::in_quotes(arguments.common.speed) +
                                      " cannot be had on --net ltoudp, where the PC keeps to "
                                      "the host's clock: give a factor of real time, such as 1");
    }
    return {};
}

} // namespace

wire::Result<LaunchBytes, std::string> parse_launch_bytes(std::string_view text) {
    const std::string refusal =
        tool::in_quotes(text) +
        " is not OFFSET=HEX, a PSP offset 0x80..0xFF and bytes as hex digits, "
        "as 0xA9=53616C657302";
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return wire::failure(refusal);
    }
    wire::Result<std::uint64_t, std::string> offset =
        tool::parse_number(text.substr(0, equals), 0xFF);
    const std::string_view digits = text.substr(equals + 1);
    if (!offset || *offset < 0x80 || digits.empty() || digits.size() % 2 != 0) {
        return wire::failure(refusal);
    }
    LaunchBytes bytes{static_cast<std::uint8_t>(*offset), {}};
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const std::optional<std::uint8_t> byte = tool::hex_byte(digits.substr(i, 2));
        if (!byte) {
            return wire::failure(refusal);
        }
        bytes.bytes.push_back(*byte);
    }
    if (*offset + bytes.bytes.size() > LAUNCH_BLOCK_END) {
        return wire::failure(tool::in_quotes(text) + " runs past the launch block's end at 0xFF");
    }
    return bytes;
}

wire::Result<DriverFault, std::string> parse_driver_fault(std::string_view text) {
    std::string kinds;
    for (const DriverCallName& known : DRIVER_CALLS) {
        kinds += (kinds.empty() ? "" : ", ") + std::string(known.name);
    }
    const std::string refusal =
        tool::in_quotes(text) + " is not KIND=STATUS[,count=N], KIND one of " + kinds;
    const std::size_t equals = text.find('=');
    const std::size_t comma = text.find(',');
    if (equals == std::string_view::npos || (comma != std::string_view::npos && comma < equals)) {
        return wire::failure(refusal);
    }
    const std::string_view kind = text.substr(0, equals);
    const auto found =
        std::find_if(DRIVER_CALLS.begin(), DRIVER_CALLS.end(),
                     [&](const DriverCallName& known) { return known.name == kind; });
    if (found == DRIVER_CALLS.end()) {
        return wire::failure(refusal);
    }
    DriverFault fault{found->call, 0, std::nullopt};
    wire::Result<std::int16_t, std::string> status = parse_signed_word(
        comma == std::string_view::npos ? text.substr(equals + 1)
                                        : text.substr(equals + 1, comma - equals - 1));
    if (!status) {
        return wire::failure(refusal);
    }
    fault.status = *status;
    if (comma != std::string_view::npos) {
        constexpr std::string_view COUNT = "count=";
        const std::string_view rest = text.substr(comma + 1);
        wire::Result<std::uint64_t, std::string> count =
            rest.starts_with(COUNT) ? tool::parse_number(rest.substr(COUNT.size()), 0xFFFFFFFF)
                                    : wire::Result<std::uint64_t, std::string>(wire::failure(""));
        if (!count || *count == 0) {
            return wire::failure(refusal);
        }
        fault.count = static_cast<std::uint32_t>(*count);
    }
    return fault;
}

void add_tlkwatch_options(CLI::App& command, TlkwatchArguments& arguments) {
    command
        .add_option("--zone", arguments.zone, "zone of the first lookup of the server (default *)")
        ->type_name("NAME");
    command
        .add_option("--center-id", arguments.center_id,
                    "the server's id in the launch block, 8 hex digits (default 00000001)")
        ->type_name("HEX8");
    command
        .add_option("--mailbox-id", arguments.mailbox_id,
                    "the user's mailbox id, 8 characters written as given (default 00000001)")
        ->type_name("HEX8");
    command
        .add_option("--fetch-word", arguments.fetch_word,
                    "the launch block's fetch word (default 0)")
        ->type_name("N");
    command
        .add_option("--launch-bytes", arguments.launch_bytes,
                    "OFFSET=HEX: bytes written into the launch block last, from a PSP offset "
                    "0x80..0xFF (repeatable)")
        ->type_name("OFFSET=HEX")
        ->allow_extra_args(false);
    command
        .add_option("--net", arguments.net,
                    "segment (in this process, default) or ltoudp (LocalTalk over UDP)")
        ->type_name("segment|ltoudp");
    command
        .add_option("--ltoudp-if", arguments.ltoudp_interface,
                    "the interface's IPv4 address for LocalTalk over UDP")
        ->type_name("ADDR");
    command.add_option("--pcap", arguments.pcap, "write every frame of the PC's link to FILE")
        ->type_name("FILE");
    command
        .add_option("--driver", arguments.driver,
                    "stand-in (the driver stand-in, default) or program (LTDRIVER on COM1, "
                    "bridged to --net)")
        ->type_name("stand-in|program");
    command
        .add_option("--driver-vector", arguments.driver_vector,
                    "the driver's software interrupt, 0x40..0xFF, or none (default 0x5C)")
        ->type_name("N|none");
    command
        .add_option("--driver-fault", arguments.driver_faults,
                    "KIND=STATUS[,count=N]: the driver fails that call (info, init, open, close, "
                    "lookup, timer, cancel), every time or the next N (repeatable)")
        ->type_name("KIND=STATUS")
        ->allow_extra_args(false);
    command
        .add_option("--center-root", arguments.center_root,
                    "the server's mailbox store (default, when the server runs inside rizor: a "
                    "temporary one with the mailbox)")
        ->type_name("DIR");
    command
        .add_option("--center-zone", arguments.center_zone,
                    "the zone the server registers in (default *)")
        ->type_name("NAME");
    CLI::Option* no_center = command.add_flag("--no-center", arguments.no_center,
                                              "no server inside rizor on the segment");
    command
        .add_flag("--center", arguments.center,
                  "run the server inside rizor on LocalTalk over UDP too")
        ->excludes(no_center);
    add_common_options(command, arguments.common);
}

wire::Result<RunOptions, std::string> tlkwatch_run_options(const TlkwatchArguments& arguments) {
    RunOptions options = default_run_options(WatcherKind::tlkwatch);
    wire::Result<void, std::string> read = read_launch_fields(arguments, options);
    if (read)
        read = read_driver(arguments, options);
    if (read)
        read = read_network(arguments, options);
    if (read)
        read = read_common_options(arguments.common, options);
    if (read)
        read = read_pace_on_the_wire(arguments, options);
    if (!read) {
        return wire::failure(read.error());
    }
    return options;
}

} // namespace rizor
