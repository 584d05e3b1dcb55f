/*
 * Plays the server's half of a session by hand and reads the client's half off the packet trace.
 * The byte builders stack on one another: be32 feeds header, and header starts every reply, answer
 * and text. center() sends such a packet and lets time pass, and sent() then reports the packets
 * that appeared since its last call. On top of these, reach() drives a new session into a wanted
 * state, using sequence numbers and waits that count from the constructor, so it is meant to be
 * called once, before other traffic.
 */
#include "tests/tlkwatch/session_rig.h"

#include "resident/launch_block.h"
#include "tests/support/driver_under_test.h"
#include "tlkwatch/driver_access.h"

namespace tlkwatch_test {

using namespace tlkwatch;

Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Type is at offset 1, the session at 2, the sequence at 6 to 9. The same places hold in the
// client's packets, where sent() looks for type and sequence.
Bytes header(std::uint8_t type, std::uint32_t sequence) {
    Bytes b = {0, type, CENTER_SESSION >> 8, CENTER_SESSION & 0xFF, 0x12, 0x35};
    const Bytes s = be32(sequence);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

Bytes open_reply(std::uint16_t status) {
    Bytes b = header(MC_OPEN_REPLY, 0);
    b.insert(b.end(), {static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status)});
    return b;
}

Bytes answer(std::uint32_t sequence, std::uint16_t status, Bytes rest) {
    Bytes b = header(MC_REQUEST, sequence);
    b.insert(b.end(), {0, 0, 0, 0, static_cast<std::uint8_t>(status >> 8),
                       static_cast<std::uint8_t>(status)});
    b.insert(b.end(), rest.begin(), rest.end());
    // Pads a short answer with zeros, but would also cut a `rest` that runs past the request
    // length.
    b.resize(REQUEST_BYTES, 0);
    return b;
}

Bytes ids_answer(std::uint32_t sequence, std::uint32_t mail, std::uint32_t notice) {
    // The 14 zero bytes put the mail id at offset 30 and the notice id at 34, so the meaningful
    // part ends at 38.
    Bytes rest(14, 0); // offsets 16 to 29
    const Bytes m = be32(mail), n = be32(notice);
    rest.insert(rest.end(), m.begin(), m.end());
    rest.insert(rest.end(), n.begin(), n.end());
    return answer(sequence, 0, rest);
}

Bytes text(std::uint32_t sequence, std::uint16_t at, const std::string& t) {
    Bytes b = header(MC_TEXT, sequence);
    // Zero-fills from the 10-byte header up to `at`, which must be at least 10 or the header is
    // cut. The count is one byte, so a text can have at most 255 characters.
    b.resize(at, 0);
    b.push_back(static_cast<std::uint8_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// The driver is found before the socket is opened through it, and the timer is started last, so
// that the first tick finds the address and blocks ready.
Session::Session(RigOptions options) : rig(std::move(options)) {
    rig.run([](pc::Platform& p, TlkData&) { find_driver(p); });
    rig.open_and_prepare();
    rig.aim_at_center();
    rig.run([](pc::Platform& p, TlkData& d) {
        d.session.session_id = 100;
        ASSERT_GE(start_timer(p, d, TIMER_FIRST_UNITS), 0);
    });
}

void Session::center(const Bytes& body) {
    rig.center_sends(body);
    rig.run_seconds(0.2);
    // A text's answer is written only after its banner, which runs in the listener's call-back
    // and so ends past the moment: the driver then still needs its time to put the answer (with
    // an acknowledgement, at most two of the longest packets) on the network.
    rig.ws().foreground().run_until(rig.m().now() +
                                    test_support::frames_out_cycles(rig.ws(), 2, REQUEST_BYTES));
}

Session::List Session::sent() {
    List out;
    const auto packets = rig.sent_packets();
    // The cursor `seen` outlives the call, so each packet is reported once, and calling sent() for
    // nothing discards what is pending.
    for (; seen < packets.size(); ++seen) {
        // The data is hex, two digits a byte: byte 1 is digits 2 and 3, bytes 6 to 9 are digits 12
        // to 19. "05" and "00000004" there give "5/4"; under 20 digits there is no full sequence.
        const std::string data = packets[seen]["data"];
        const auto type = static_cast<unsigned>(std::stoul(data.substr(2, 2), nullptr, 16));
        out.push_back(data.size() >= 20
                          ? std::to_string(type) + "/" +
                                std::to_string(std::stoul(data.substr(12, 8), nullptr, 16))
                          : std::to_string(type));
    }
    return out;
}

int Session::problem_banners() {
    int count = 0;
    bool showing = false;
    for (const auto& e : rig.m().trace().events("row")) {
        const bool now =
            e["text"].get<std::string>().find("You cannot receive Alerts") != std::string::npos;
        // Counts the change from absent to present, so a banner that stays over many frames counts
        // once: shown, shown, gone, shown gives 2.
        count += now && !showing ? 1 : 0;
        showing = now;
    }
    return count;
}

bool Session::row_showed(const std::string& start) {
    for (const auto& e : rig.m().trace().events("row"))
        if (e["text"].get<std::string>().rfind(start, 0) == 0)
            return true;
    return false;
}

int Session::rows_holding(const std::string& part) {
    int n = 0;
    for (const auto& e : rig.m().trace().events("row"))
        n += e["text"].get<std::string>().find(part) != std::string::npos ? 1 : 0;
    return n;
}

void Session::set_active(bool on) {
    // Changes one bit of the launch block's flags in the PSP and keeps the others as the launcher
    // left them.
    const pc::FarAddress flags{rig.psp(), resident::RESIDENT_FLAGS_OFFSET};
    const std::uint8_t now = rig.m().memory().read8(flags);
    rig.m().memory().write8(flags, static_cast<std::uint8_t>(on ? now | resident::FLAG_ACTIVE
                                                                : now & ~resident::FLAG_ACTIVE));
}

void Session::open_with_baseline() {
    // One second covers the first tick, due after half a second, which sends the open. The client
    // then uses sequences 0 to 3, so the next poll starts at 4.
    rig.run_seconds(1);
    center(open_reply(0));
    center(answer(1, 0));
    center(header(MC_NEXT_REPLY, 1));
    center(ids_answer(3, 10, 20));
    sent();
    ASSERT_EQ(state(), ST_IDLE);
}

void Session::poll_to_ids(std::uint32_t first, std::uint32_t mail, std::uint32_t notice) {
    // The timer's period is 45 seconds, so this wait spans one tick. With `first` 4 the exchange
    // runs: request 4, answer 5, next reply 5, request 6, ids answer 7.
    rig.run_seconds(45);
    EXPECT_EQ(sent(), (List{"5/" + std::to_string(first)}));
    center(header(MC_ACK, first));
    center(answer(first + 1, 0));
    EXPECT_EQ(sent(), (List{"6/" + std::to_string(first + 1), "7/" + std::to_string(first + 1)}));
    center(header(MC_NEXT_REPLY, first + 1));
    EXPECT_EQ(sent(), (List{"5/" + std::to_string(first + 2)}));
    center(ids_answer(first + 3, mail, notice));
}

void Session::reach(std::uint16_t target) {
    switch (target) {
    case ST_START:
        break;
    case ST_OPENING:
        rig.run_seconds(1);
        break;
    case ST_BEGIN:
    case ST_QUERY:
        rig.run_seconds(1);
        center(open_reply(0));
        if (target == ST_QUERY)
            center(answer(1, 0));
        break;
    case ST_IDLE:
        open_with_baseline();
        break;
    case ST_NOTICE:
        open_with_baseline();
        // Against the baseline of mail 10 and notice 20, only the notice id is newer, so the poll
        // goes on to the notice; the mail case raises the other id.
        poll_to_ids(4, 10, 21);
        break;
    case ST_MAIL:
        open_with_baseline();
        poll_to_ids(4, 11, 20);
        break;
    case ST_RESET:
        open_with_baseline();
        center(header(MC_RESET, 0));
        break;
    case ST_STOPPED:
        rig.run_seconds(1);
        center(open_reply(STATUS_INCOMPATIBLE));
        break;
    case ST_RELOOKUP:
        // The first tick, at half a second, sends the open; the second, at about 45.5 seconds,
        // finds it unanswered.
        rig.run_seconds(46);
        break;
    default:
        FAIL() << "no way to state " << target;
    }
    // Drops the packets sent on the way, so a test's next sent() starts empty.
    sent();
    ASSERT_EQ(state(), target);
}

const char* state_name(std::uint16_t state) {
    // Indexed by the state's number, so the order must follow the ST_ values, with ST_RELOOKUP
    // last. The words are plain letters because test names accept no punctuation.
    static const char* const names[] = {"Stopped", "Start",  "Reset", "Opening", "Begin",
                                        "Query",   "Notice", "Mail",  "Idle",    "Relookup"};
    return state <= ST_RELOOKUP ? names[state] : "Unknown";
}

} // namespace tlkwatch_test
