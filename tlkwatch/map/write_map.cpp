// Writes TLKWATCH's data map: where the session's fields lie in its data segment, as a
// debugger's map file would tell them. Tools that watch a running TLKWATCH (rizor's trace)
// read the map rather than the program's headers, so they see the layout of the build that
// runs. Output: the map as text, and the same text as a C++ header.
#include "tlkwatch/state.h"

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using tlkwatch::McSession;
using tlkwatch::TlkData;

constexpr std::size_t SESSION = offsetof(TlkData, session);

void line(std::ostream& out, const char* kind, const char* name, std::size_t offset,
          std::size_t width) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %s 0x%04zX %zu\n", kind, name, offset, width);
    out << text;
}

#define SESSION_FIELD(out, kind, member)                                                           \
    line(out, kind, #member, SESSION + offsetof(McSession, member), sizeof(McSession::member))
#define DATA_FIELD(out, kind, member)                                                              \
    line(out, kind, #member, offsetof(TlkData, member), sizeof(TlkData::member))

std::string map_text() {
    std::ostringstream out;
    out << "# TLKWATCH data map: kind, name, offset in the data segment, width in bytes\n";
    out << "# (little-endian). A flag is a byte, set when nonzero.\n";
    char text[64];
    std::snprintf(text, sizeof text, "data_paragraphs_after_psp 0x%04X\n",
                  0x10 + tlkwatch::CODE_BYTES / 16);
    out << text;
    SESSION_FIELD(out, "field", session_state);
    SESSION_FIELD(out, "field", sequence_counter);
    SESSION_FIELD(out, "field", timer_calls);
    SESSION_FIELD(out, "field", session_id);
    SESSION_FIELD(out, "field", peer_session_value);
    SESSION_FIELD(out, "field", newest_mail_id);
    SESSION_FIELD(out, "field", newest_notice_id);
    SESSION_FIELD(out, "field", text_kind);
    DATA_FIELD(out, "field", foreign_packets);
    SESSION_FIELD(out, "flag", baseline_taken);
    SESSION_FIELD(out, "flag", mail_pending);
    SESSION_FIELD(out, "flag", problem_report_armed);
    SESSION_FIELD(out, "flag", link_problem_reported);
    DATA_FIELD(out, "flag", lookup_done);
    DATA_FIELD(out, "flag", lookup_failed);
    DATA_FIELD(out, "flag", socket_closed);
    const char* const states[] = {"ST_STOPPED", "ST_START",   "ST_RESET",  "ST_OPENING",
                                  "ST_BEGIN",   "ST_QUERY",   "ST_NOTICE", "ST_MAIL",
                                  "ST_IDLE",    "ST_RELOOKUP"};
    static_assert(tlkwatch::ST_RELOOKUP == 9 && tlkwatch::ST_IDLE == 8 &&
                  tlkwatch::ST_STOPPED == 0);
    for (int value = 0; value < 10; ++value)
        out << "state " << value << ' ' << states[value] << '\n';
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
    header << "// Generated from TLKWATCH's data layout; do not edit.\n#pragma once\n\n"
           << "inline constexpr char TLKWATCH_MAP_TEXT[] = R\"MAP(" << text << ")MAP\";\n";
    if (!map || !header) {
        std::cerr << "write_map: cannot write the map\n";
        return 1;
    }
    return 0;
}
