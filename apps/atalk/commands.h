// atalk's subcommands, each given values already read and checked; each returns its exit
// status (exit_status.h). StationError and CaptureError pass through to main.
#pragma once

#include "apps/atalk/serial_line.h"
#include "apps/tool/station.h"
#include "atalk/ddp.h"
#include "atalk/entity.h"
#include "atalk/pcap_writer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace atalk_tool {

// How long a lookup or an echo waits for answers, and how many times a lookup is sent.
struct Patience {
    std::uint64_t timeout_cycles = 3 * atalk::CYCLES_PER_SECOND;
    std::uint32_t transmissions = 3;
};

// A table of the distinct tuples found (lookup_table.h), or them as JSON; when nothing
// answers, a line on standard error and EXIT_FAILED.
int run_lookup(const tool::StationOptions& station, const Patience& patience,
               const atalk::Entity& pattern, bool json);

// The name on a dynamic socket, and a line for every datagram that reaches it, until Ctrl-C or
// the end of `run_cycles`.
int run_register(const tool::StationOptions& station, const atalk::Entity& name,
                 std::optional<std::uint64_t> run_cycles);

// `count` echo requests a second apart to socket 4 of `target`.
int run_echo(const tool::StationOptions& station, const Patience& patience,
             atalk::DdpAddress target, std::uint32_t count);

// Which frames a capture keeps: all, or only DDP datagrams of a type, or frames to or from a
// node (and broadcasts).
struct CaptureFilter {
    std::optional<std::uint8_t> ddp_type;
    std::optional<std::uint8_t> node;
};

struct CaptureOptions {
    std::string path;
    std::uint32_t snap_length = atalk::PcapWriter::WHOLE_FRAMES;
    CaptureFilter filter;
};

// Every frame the link carries (that the filter keeps) into the pcap file, with the host's
// time of each; the station only listens.
int run_capture(const tool::StationOptions& station, const CaptureOptions& capture,
                std::optional<std::uint64_t> run_cycles);

// The far end of a PC's serial LocalTalk link, bridged to LocalTalk over UDP until Ctrl-C or
// the end of `run_cycles`; every frame bridged into the pcap file at `pcap` unless it is "".
int run_serial(const tool::StationOptions& station, const SerialEndpoint& endpoint,
               const std::string& pcap, std::optional<std::uint64_t> run_cycles);

} // namespace atalk_tool
