// atalk, a tool for the AppleTalk network that this project's programs share: it looks names
// up, registers one, echoes a node and captures the segment, as a node of its own on LocalTalk
// over UDP (group 239.192.76.84, port 1954, TTL 1) on the host's network; and it bridges a PC's
// serial LocalTalk link to that network.
//
// Every value is read and checked before the network is touched, so bad input is refused with
// status 2 whatever the network is like.

#include "apps/atalk/commands.h"
#include "apps/atalk/exit_status.h"
#include "apps/tool/bash_completion.h"
#include "apps/tool/help_section.h"
#include "apps/tool/interrupt.h"
#include "apps/tool/standard_output.h"
#include "apps/tool/station_arguments.h"
#include "apps/tool/version.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace atalk_tool;

const std::string FOOTER =
    "ENTITY is object:type[@zone]; '=' as object or type matches any name in a lookup, and the "
    "zone is * (this zone) when left out.\n\n";

// The text of every option, as typed; read into values once the command line has parsed.
struct Typed {
    std::string interface_address;
    std::string node;
    std::string timeout = "3";
    std::string retries = "3";
    std::string count = "4";
    std::string run_for;
    std::string pcap;
    std::string entity;
    std::string address;
    std::string connect;
    std::string listen;
    std::string device;
    bool json = false;
    std::string snap_length;
    std::string ddp_type;
};

// A refusal of something typed: the message names it.
struct BadInput {
    std::string message;
};

template <class T> T checked(wire::Result<T, std::string> parsed) {
    if (!parsed)
        throw BadInput{parsed.error()};
    return *parsed;
}

tool::StationOptions station_from(const Typed& typed) {
    tool::StationOptions options;
    if (!typed.interface_address.empty())
        options.interface_address = checked(tool::parse_interface_address(typed.interface_address));
    if (!typed.node.empty())
        options.preferred_node = static_cast<std::uint8_t>(
            checked(tool::parse_count("--node", typed.node, 1, atalk::LLAP_NODE_BROADCAST - 1)));
    return options;
}

Patience patience_from(const Typed& typed) {
    Patience patience;
    patience.timeout_cycles = checked(tool::parse_seconds("--timeout", typed.timeout));
    patience.transmissions =
        static_cast<std::uint32_t>(checked(tool::parse_count("--retries", typed.retries, 1, 255)));
    return patience;
}

std::optional<std::uint64_t> run_cycles_from(const Typed& typed) {
    if (typed.run_for.empty())
        return std::nullopt;
    return checked(tool::parse_seconds("--for", typed.run_for));
}

// Exactly one of --connect HOST:PORT, --listen PORT and --device PATH.
SerialEndpoint endpoint_from(const Typed& typed) {
    const int given =
        int{!typed.connect.empty()} + int{!typed.listen.empty()} + int{!typed.device.empty()};
    if (given != 1)
        throw BadInput{"serial needs one of --connect HOST:PORT, --listen PORT or --device PATH"};
    SerialEndpoint endpoint;
    if (!typed.listen.empty()) {
        endpoint.kind = SerialEndpoint::Kind::listen;
        endpoint.port = static_cast<std::uint16_t>(
            checked(tool::parse_count("--listen", typed.listen, 1, 65535)));
    } else if (!typed.connect.empty()) {
        endpoint.kind = SerialEndpoint::Kind::connect;
        const std::size_t colon = typed.connect.rfind(':');
        if (colon == std::string::npos || colon == 0)
            throw BadInput{"--connect: '" + typed.connect + "' is not HOST:PORT"};
        endpoint.host = typed.connect.substr(0, colon);
        endpoint.port = static_cast<std::uint16_t>(
            checked(tool::parse_count("--connect", typed.connect.substr(colon + 1), 1, 65535)));
    } else {
        endpoint.kind = SerialEndpoint::Kind::device;
        endpoint.path = typed.device;
    }
    return endpoint;
}

atalk::Entity entity_from(const std::string& text) {
    const auto entity = atalk::parse_entity(text);
    if (!entity)
        throw BadInput{"'" + text +
                       "' is not an entity: " + std::string(atalk::describe(entity.error()))};
    return *entity;
}

void add_station_options(CLI::App& command, Typed& typed) {
    command
        .add_option("--ltoudp-if", typed.interface_address,
                    "IPv4 address of the interface that joins the group and sends")
        ->type_name("ADDR");
    command.add_option("--node", typed.node, "node number to try first (1..254)")->type_name("N");
}

void add_patience_options(CLI::App& command, Typed& typed, bool with_retries) {
    command.add_option("--timeout", typed.timeout, "seconds to wait for answers")
        ->capture_default_str()
        ->type_name("SECONDS");
    if (with_retries)
        command.add_option("--retries", typed.retries, "lookups sent in all")
            ->capture_default_str()
            ->type_name("N");
}

void add_run_for(CLI::App& command, Typed& typed, const std::string& until) {
    command.add_option("--for", typed.run_for, "seconds to run (5 or 5s), instead of " + until)
        ->type_name("DURATION");
}

// A subcommand and what it does once its values are read.
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

std::vector<Command> add_commands(CLI::App& app, Typed& typed) {
    std::vector<Command> commands;
    CLI::App* lookup = app.add_subcommand("lookup", "look names up and print what answers");
    lookup->add_option("ENTITY", typed.entity, "the name or pattern (default =:=@*)")
        ->type_name("ENTITY");
    lookup->add_flag("--json", typed.json, "print what answered as a JSON array of objects");
    add_station_options(*lookup, typed);
    add_patience_options(*lookup, typed, true);
    commands.push_back({lookup, [&typed] {
                            const std::string text = typed.entity.empty() ? "=:=@*" : typed.entity;
                            const atalk::Entity pattern = entity_from(text);
                            return run_lookup(station_from(typed), patience_from(typed), pattern,
                                              typed.json);
                        }});

    CLI::App* named = app.add_subcommand(
        "register", "register a name on a socket and print every datagram that reaches it");
    named->add_option("ENTITY", typed.entity, "the name, without '='")
        ->required()
        ->type_name("ENTITY");
    add_station_options(*named, typed);
    add_run_for(*named, typed, "until Ctrl-C");
    commands.push_back({named, [&typed] {
                            const atalk::Entity name = entity_from(typed.entity);
                            if (atalk::has_wildcard(name))
                                throw BadInput{"'" + typed.entity +
                                               "' has '=' as object or type: a pattern, not a "
                                               "name that can be registered"};
                            return run_register(station_from(typed), name, run_cycles_from(typed));
                        }});

    CLI::App* echo = app.add_subcommand("echo", "send echo requests to a node's socket 4");
    echo->add_option("NET.NODE", typed.address, "the node, as 0.12")
        ->required()
        ->type_name("NET.NODE");
    echo->add_option("--count", typed.count, "requests, one a second")
        ->capture_default_str()
        ->type_name("N");
    add_station_options(*echo, typed);
    add_patience_options(*echo, typed, false);
    commands.push_back(
        {echo, [&typed] {
             const atalk::DdpAddress target = checked(tool::parse_node_address(typed.address));
             const auto count = static_cast<std::uint32_t>(
                 checked(tool::parse_count("--count", typed.count, 1, 65535)));
             return run_echo(station_from(typed), patience_from(typed), target, count);
         }});

    CLI::App* capture =
        app.add_subcommand("capture", "record every frame on the segment into a pcap file");
    capture->add_option("--pcap", typed.pcap, "the file to write (LocalTalk, link type 114)")
        ->required()
        ->type_name("FILE");
    capture
        ->add_option("--ltoudp-if", typed.interface_address,
                     "IPv4 address of the interface that joins the group")
        ->type_name("ADDR");
    capture
        ->add_option("--snaplen", typed.snap_length,
                     "bytes kept of each frame, 1..1024 (default: the whole frame)")
        ->type_name("BYTES");
    capture
        ->add_option("--ddp-type", typed.ddp_type,
                     "keep only DDP datagrams of this type (0..255; 0xA8: the mail center's)")
        ->type_name("N");
    capture
        ->add_option("--node", typed.node,
                     "keep only frames to or from this node (1..254), and broadcasts")
        ->type_name("N");
    add_run_for(*capture, typed, "until Ctrl-C");
    commands.push_back(
        {capture, [&typed] {
             CaptureOptions options;
             options.path = typed.pcap;
             if (!typed.snap_length.empty())
                 options.snap_length = static_cast<std::uint32_t>(checked(tool::parse_count(
                     "--snaplen", typed.snap_length, 1, atalk::PcapWriter::WHOLE_FRAMES)));
             if (!typed.ddp_type.empty())
                 options.filter.ddp_type = static_cast<std::uint8_t>(
                     checked(tool::parse_count("--ddp-type", typed.ddp_type, 0, 255)));
             if (!typed.node.empty())
                 options.filter.node = static_cast<std::uint8_t>(checked(
                     tool::parse_count("--node", typed.node, 1, atalk::LLAP_NODE_BROADCAST - 1)));
             tool::StationOptions station;
             if (!typed.interface_address.empty())
                 station.interface_address =
                     checked(tool::parse_interface_address(typed.interface_address));
             return run_capture(station, options, run_cycles_from(typed));
         }});

    CLI::App* serial = app.add_subcommand(
        "serial", "be the far end of a PC's serial LocalTalk link and bridge it to the segment");
    serial->add_option("--connect", typed.connect,
                       "connect to the PC's serial port at HOST:PORT (an emulator's null modem)");
    serial->add_option("--listen", typed.listen, "let one PC at a time connect to this TCP port");
    serial->add_option("--device", typed.device, "a tty or pty, used raw at 115200 8N1");
    serial->add_option("--ltoudp-if", typed.interface_address,
                       "IPv4 address of the interface that joins the group and sends");
    serial->add_option("--pcap", typed.pcap, "record every frame bridged (link type 114)");
    add_run_for(*serial, typed, "until Ctrl-C");
    commands.push_back({serial, [&typed] {
                            const SerialEndpoint endpoint = endpoint_from(typed);
                            return run_serial(station_from(typed), endpoint, typed.pcap,
                                              run_cycles_from(typed));
                        }});
    return commands;
}

bool known_subcommand(CLI::App& app, const std::string& word) {
    for (const CLI::App* command : app.get_subcommands({}))
        if (command->check_name(word))
            return true;
    return false;
}

} // namespace

namespace {

int run_tool(int argc, char** argv) {
    CLI::App app{"atalk: names, echoes and captures on the AppleTalk segment (LocalTalk over "
                 "UDP, 239.192.76.84:1954, TTL 1)"};
    // atalk meets no mailbox and no virtual PC; register is refused a name that is taken.
    app.footer(FOOTER + tool::exit_status_section({tool::EXIT_DONE, tool::EXIT_OUTPUT_FAILED,
                                                   tool::EXIT_BAD_INPUT, tool::EXIT_REFUSED,
                                                   tool::EXIT_INTERRUPTED}));
    app.set_version_flag("--version", tool::version_line("atalk"), "the version of this tool");
    app.require_subcommand(1);
    Typed typed;
    const std::vector<Command> commands = add_commands(app, typed);
    // CLI11 would only say that a subcommand is required; name the word it did not know.
    if (argc > 1 && argv[1][0] != '-' && !known_subcommand(app, argv[1])) {
        std::cerr << "atalk: '" << argv[1]
                  << "' is not a subcommand (lookup, register, echo, capture or serial)\n";
        return EXIT_BAD_INPUT;
    }
    if (argc == 2 && argv[1] == tool::BASH_COMPLETION_OPTION) {
        std::cout << tool::bash_completion(app, "atalk", {});
        return 0;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::cerr << "atalk: " << error.what() << "\n";
        return EXIT_BAD_INPUT;
    }
    tool::catch_interrupts();
    try {
        for (const Command& command : commands)
            if (command.app->parsed())
                return command.run();
    } catch (const BadInput& bad) {
        std::cerr << "atalk: " << bad.message << "\n";
        return EXIT_BAD_INPUT;
    } catch (const std::exception& error) {
        // The link, the node number, the capture file: each message says which and why.
        std::cerr << "atalk: " << error.what() << "\n";
        return EXIT_FAILED;
    }
    return EXIT_BAD_INPUT;
}

} // namespace

int main(int argc, char** argv) {
    return tool::checked_exit("atalk", run_tool(argc, argv));
}
