// Writes LTDRIVER's data map: where its status block lies in its data segment (the node, the
// network, and what the link and the driver dropped, by reason), as a debugger's map file
// would tell it. Tools that watch a running LTDRIVER (rizor's trace) read the map rather than
// the program's headers. Output: the map as text, and the same text as a C++ header.
#include "ltdriver/status_block.h"

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using ltdriver::ProgramData;

void line(std::ostream& out, const char* kind, const char* name, std::size_t offset,
          std::size_t width) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %s 0x%04zX %zu\n", kind, name, offset, width);
    out << text;
}

#define LINK_FIELD(out, name, member)                                                              \
    line(out, "field", name, offsetof(ProgramData, driver.link.member),                            \
         sizeof(static_cast<ProgramData*>(nullptr)->driver.link.member))
#define DRIVER_FIELD(out, name, member)                                                            \
    line(out, "field", name, offsetof(ProgramData, driver.member),                                 \
         sizeof(static_cast<ProgramData*>(nullptr)->driver.member))

std::string map_text() {
    std::ostringstream out;
    out << "# LTDRIVER data map: kind, name, offset in the data segment, width in bytes\n";
    out << "# (little-endian). Counts wrap at 65536.\n";
    char text[64];
    std::snprintf(text, sizeof text, "data_paragraphs_after_psp 0x%04X\n",
                  ltdriver::DATA_PARAGRAPHS_AFTER_PSP);
    out << text;
    LINK_FIELD(out, "node_state", node_state);
    LINK_FIELD(out, "node", node);
    DRIVER_FIELD(out, "network", network);
    DRIVER_FIELD(out, "router", router);
    LINK_FIELD(out, "frames_received", counts.frames_received);
    LINK_FIELD(out, "frames_sent", counts.frames_sent);
    LINK_FIELD(out, "bad_fcs", counts.bad_fcs);
    LINK_FIELD(out, "oversized", counts.oversized);
    LINK_FIELD(out, "overruns", counts.overruns);
    LINK_FIELD(out, "queue_drops", counts.queue_drops);
    LINK_FIELD(out, "send_drops", counts.send_drops);
    LINK_FIELD(out, "stray_bytes", counts.stray_bytes);
    LINK_FIELD(out, "acquisitions", counts.acquisitions);
    DRIVER_FIELD(out, "bad_checksum", counts.bad_checksum);
    DRIVER_FIELD(out, "malformed", counts.malformed);
    DRIVER_FIELD(out, "no_socket", counts.no_socket);
    static_assert(static_cast<int>(ltdriver::NodeState::waiting_for_bitmap) == 0 &&
                  static_cast<int>(ltdriver::NodeState::trying) == 1 &&
                  static_cast<int>(ltdriver::NodeState::owned) == 2);
    out << "state 0 waiting_for_bitmap\nstate 1 trying\nstate 2 owned\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: write_map MAP_FILE HEADER_FILE\n";
        return 2;
    }
    const std::string text = map_text();
    std::ofstream map(argv[1]);
    map << text;
    std::ofstream header(argv[2]);
    header << "// Generated from LTDRIVER's data layout; do not edit.\n#pragma once\n\n"
           << "inline constexpr char LTDRIVER_MAP_TEXT[] = R\"MAP(" << text << ")MAP\";\n";
    if (!map || !header) {
        std::cerr << "write_map: cannot write the map\n";
        return 1;
    }
    return 0;
}
