// TLKWATCH's session played against a mail center by hand: TLKWATCH with its socket, blocks and
// the center's address, its timer armed for 2 units as start-up leaves it, and the center's
// packets built byte by byte and sent through the segment. What TLKWATCH sends back is read off
// the segment as "type/sequence".
#pragma once

#include "tests/tlkwatch/rig.h"
#include "tlkwatch/state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tlkwatch_test {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t CENTER_SESSION = 0x7777;

Bytes be32(std::uint32_t v);
// A packet's 10-byte header from the center, in wire order.
Bytes header(std::uint8_t type, std::uint32_t sequence);
// An MC_OPEN_REPLY with its status word.
Bytes open_reply(std::uint16_t status);
// A request answer: the header, 4 unused bytes, the status word, then `rest` from offset 16,
// padded to the length of a request.
Bytes answer(std::uint32_t sequence, std::uint16_t status, Bytes rest = {});
// The answer to REQ_QUERY_IDS with the newest mail and notice ids.
Bytes ids_answer(std::uint32_t sequence, std::uint32_t mail, std::uint32_t notice);
// An MC_TEXT whose counted text sits at body offset `at` (14 for a notice, 40 for a sender).
Bytes text(std::uint32_t sequence, std::uint16_t at, const std::string& t);

struct Session : ::testing::Test {
    using List = std::vector<std::string>;

    Rig rig;
    std::size_t seen = 0;

    explicit Session(RigOptions options = {});

    // The center sends, then a moment passes.
    void center(const Bytes& body);
    // What TLKWATCH sent since the last look: "type/sequence" for each, or "type" for a packet
    // without a sequence.
    List sent();
    std::uint16_t state() { return rig.data().session.session_state; }
    // How many times the problem banner (message 0) has begun so far.
    int problem_banners();
    // Whether some frame of the top row began with `start`.
    bool row_showed(const std::string& start);
    // Frames of the top row that held `part` anywhere.
    int rows_holding(const std::string& part);
    void set_active(bool on);

    // The first tick's open answered, and the first poll taking mail id 10 and notice id 20
    // as the baseline: the session is idle.
    void open_with_baseline();
    // Runs a poll from the idle tick to the answer of REQ_QUERY_IDS at the given sequence.
    void poll_to_ids(std::uint32_t first, std::uint32_t mail, std::uint32_t notice);
    // Brings the session into `state` the way a server would (ST_RELOOKUP: an open that goes
    // unanswered for a period), with nothing shown; what was sent is taken as seen.
    void reach(std::uint16_t state);
};

// The names of the session states, for test names.
const char* state_name(std::uint16_t state);

} // namespace tlkwatch_test
