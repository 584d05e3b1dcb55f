#include "tests/center/center_network.h"

#include <gtest/gtest.h>

namespace center_test {

using test_support::begin_body;
using test_support::Body;
using test_support::client_header;
using test_support::fetch_body;
using test_support::Heard;
using test_support::long_at;
using test_support::mail_body;
using test_support::notice_body;
using test_support::open_body;
using test_support::query_body;
using test_support::type_of;
using test_support::word_at;

using test_support::ScriptedClient;

namespace {

constexpr std::uint8_t MC_OPEN_REPLY = 1;
constexpr std::uint8_t MC_REQUEST = 5;
constexpr std::uint8_t MC_ACK = 6;
constexpr std::uint8_t MC_NEXT = 7;
constexpr std::uint8_t MC_NEXT_REPLY = 8;
constexpr std::uint8_t MC_TEXT = 10;

// A packet of the center's in this client's session: its type, sequence and session words.
void expect_packet(const Body& body, std::uint8_t type, std::uint32_t sequence,
                   const ScriptedClient& client, const char* what) {
    EXPECT_EQ(type_of(body), type) << what;
    EXPECT_EQ(long_at(body, 6), sequence) << what;
    EXPECT_EQ(word_at(body, 2), client.center_session) << what << ": the center's session word";
    EXPECT_EQ(word_at(body, 4), client.session) << what << ": the client's session word";
}

} // namespace

CenterNetwork::CenterNetwork(center::MailCenterSettings settings)
    : store_(drive_.root(), "F:\\MAILBOX\\USER0001.MBX"), center_link_(segment_.attach()) {
    store_.create();
    settings.root = drive_.root();
    if (settings.center_id == 1)
        settings.center_id = CENTER_ID;
    if (settings.preferred_node == 0)
        settings.preferred_node = CENTER_NODE;
    center_ = std::make_unique<center::MailCenter>(clock_, *center_link_, settings);
    center_->set_log([this](const center::CenterEvent& event) {
        events_.push_back(event);
        if (also_log_)
            also_log_(event);
    });
    center_->start();
    settle(3 * SECOND);
    EXPECT_TRUE(center_->ready());
}

std::vector<std::string> CenterNetwork::take_session_events() {
    std::vector<std::string> taken;
    for (; events_taken_ < events_.size(); ++events_taken_) {
        const std::string& what = events_[events_taken_].what;
        if (what != "ignored" && what != "answer" && what != "text")
            taken.push_back(what);
    }
    return taken;
}

ScriptedClient& CenterNetwork::add_client(std::uint8_t node, std::uint16_t session_word) {
    client_links_.push_back(segment_.attach());
    clients_.push_back(
        std::make_unique<ScriptedClient>(clock_, *client_links_.back(), node, session_word));
    ScriptedClient& client = *clients_.back();
    client.start();
    settle(3 * SECOND);
    client.server = center_->address();
    return client;
}

void CenterNetwork::settle(std::uint64_t cycles) {
    clock_.run(clock_.now_cycles() + cycles);
}

std::vector<Body> CenterNetwork::exchange(ScriptedClient& client, const Body& body,
                                          std::uint8_t ddp_type) {
    client.take();
    client.send(body, ddp_type);
    settle();
    std::vector<Body> bodies;
    for (Heard& heard : client.take())
        bodies.push_back(std::move(heard.body));
    return bodies;
}

std::optional<atalk::DdpAddress> CenterNetwork::look_up(ScriptedClient& client) {
    client.look_up(atalk::Entity{"00001234", "KelvoMC", "*"});
    settle(3 * SECOND);
    if (!client.lookup_result() || client.lookup_result()->empty())
        return std::nullopt;
    return client.lookup_result()->front().address;
}

void CenterNetwork::open(ScriptedClient& client) {
    const std::vector<Body> replies = exchange(client, open_body(client.session));
    ASSERT_EQ(replies.size(), 1u) << "one MC_OPEN_REPLY";
    const Body& reply = replies.front();
    EXPECT_EQ(type_of(reply), MC_OPEN_REPLY);
    EXPECT_GE(reply.size(), 12u);
    EXPECT_EQ(word_at(reply, 10), 0) << "status";
    EXPECT_EQ(word_at(reply, 4), client.session);
    client.center_session = word_at(reply, 2);
    client.counter = 0xFFFFFFFF;
}

Answered CenterNetwork::request(ScriptedClient& client, const Body& body) {
    const std::uint32_t sequence = long_at(body, 6);
    const std::vector<Body> replies = exchange(client, body);
    Answered answered;
    EXPECT_EQ(replies.size(), 2u) << "MC_ACK, then the answer";
    if (replies.size() < 2)
        return answered;
    answered.ack = replies[0];
    answered.answer = replies[1];
    expect_packet(answered.ack, MC_ACK, sequence, client, "MC_ACK");
    expect_packet(answered.answer, MC_REQUEST, sequence + 1, client, "the answer");
    EXPECT_EQ(answered.answer.size(), 46u);
    client.counter = sequence + 1;
    return answered;
}

Answered CenterNetwork::begin(ScriptedClient& client) {
    return request(client, begin_body(client.session, client.center_session, client.counter + 1));
}

Answered CenterNetwork::query(ScriptedClient& client, std::uint32_t mailbox_id) {
    return request(
        client, query_body(client.session, client.center_session, client.counter + 1, mailbox_id));
}

Answered CenterNetwork::get_notice(ScriptedClient& client) {
    return request(client, notice_body(client.session, client.center_session, client.counter + 1));
}

Answered CenterNetwork::get_mail(ScriptedClient& client, std::uint32_t mail_id,
                                 std::uint32_t mailbox_id) {
    return request(client, mail_body(client.session, client.center_session, client.counter + 1,
                                     mailbox_id, mail_id));
}

void CenterNetwork::next(ScriptedClient& client) {
    exchange(client, client_header(MC_ACK, client.session, client.center_session, client.counter));
    const std::vector<Body> replies = exchange(
        client, client_header(MC_NEXT, client.session, client.center_session, client.counter));
    ASSERT_EQ(replies.size(), 1u) << "one MC_NEXT_REPLY";
    expect_packet(replies.front(), MC_NEXT_REPLY, client.counter, client, "MC_NEXT_REPLY");
}

Body CenterNetwork::fetch(ScriptedClient& client) {
    exchange(client, client_header(MC_ACK, client.session, client.center_session, client.counter));
    const std::vector<Body> replies =
        exchange(client, fetch_body(client.session, client.center_session, client.counter));
    EXPECT_EQ(replies.size(), 1u) << "one MC_TEXT";
    if (replies.empty())
        return {};
    expect_packet(replies.front(), MC_TEXT, client.counter, client, "MC_TEXT");
    return replies.front();
}

void CenterNetwork::open_and_begin(ScriptedClient& client) {
    open(client);
    EXPECT_EQ(begin(client).status(), 0);
    next(client);
}

} // namespace center_test
