// The mail center's packet server on an in-process segment with a test clock, its store on a
// temporary drive (mailbox 1 made), and scripted clients beside it. The walk helpers send what
// a TLKWATCH session sends at each step and check every packet that comes back: its type, its
// sequence and both session words.
#pragma once

#include "atalk/segment.h"
#include "center/mailbox_store.h"
#include "center/packet_server/mail_center.h"
#include "tests/support/center_client.h"
#include "tests/support/temp_drive.h"
#include "tests/support/test_clock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace center_test {

using test_support::Body;
using test_support::ScriptedClient;
using test_support::word_at;

using test_support::TempDrive;

constexpr std::uint64_t SECOND = atalk::CYCLES_PER_SECOND;
constexpr std::uint32_t CENTER_ID = 0x1234;
constexpr std::uint8_t CENTER_NODE = 200;

// A request's two packets from the center.
struct Answered {
    Body ack;
    Body answer;
    std::uint16_t status() const { return word_at(answer, 14); }
};

class CenterNetwork {
public:
    explicit CenterNetwork(center::MailCenterSettings settings = {});

    center::MailCenter& center() { return *center_; }
    center::MailboxStore& store() { return store_; }
    const TempDrive& drive() const { return drive_; }
    test_support::TestClock& clock() { return clock_; }
    const std::vector<center::CenterEvent>& events() const { return events_; }
    // Each event is also handed to `log` (a CenterLog, say) as it comes.
    void also_log(std::function<void(const center::CenterEvent&)> log) {
        also_log_ = std::move(log);
    }
    // The `what` of every event since the last call, "ignored" and "answer" left out.
    std::vector<std::string> take_session_events();

    // A client on its own node, its node number acquired, the center's address known.
    ScriptedClient& add_client(std::uint8_t node, std::uint16_t session_word);
    void settle(std::uint64_t cycles = SECOND / 2);
    // Sends `body` and gives back the bodies that reached the client in the next half second.
    std::vector<Body> exchange(ScriptedClient& client, const Body& body,
                               std::uint8_t ddp_type = 0xA8);
    // Whether a lookup of the center's name finds it, and where.
    std::optional<atalk::DdpAddress> look_up(ScriptedClient& client);

    // The client's side of the session, step by step (a failed check is reported as the test's
    // failure and the walk goes on).
    void open(ScriptedClient& client);
    Answered request(ScriptedClient& client, const Body& body);
    Answered begin(ScriptedClient& client);
    Answered query(ScriptedClient& client, std::uint32_t mailbox_id = 1);
    Answered get_notice(ScriptedClient& client);
    Answered get_mail(ScriptedClient& client, std::uint32_t mail_id, std::uint32_t mailbox_id = 1);
    void next(ScriptedClient& client);
    Body fetch(ScriptedClient& client);
    // Open, then REQ_BEGIN and MC_NEXT: the client is where a poll asks for the ids.
    void open_and_begin(ScriptedClient& client);

private:
    test_support::TestClock clock_;
    atalk::Segment segment_{clock_, 11};
    TempDrive drive_;
    center::MailboxStore store_;
    std::unique_ptr<atalk::Link> center_link_;
    std::unique_ptr<center::MailCenter> center_;
    std::vector<std::unique_ptr<atalk::Link>> client_links_;
    std::vector<std::unique_ptr<ScriptedClient>> clients_;
    std::vector<center::CenterEvent> events_;
    std::function<void(const center::CenterEvent&)> also_log_;
    std::size_t events_taken_ = 0;
};

} // namespace center_test
