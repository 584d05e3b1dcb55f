// TLKWATCH resident on a workstation of the in-process segment, fed datagrams as if from its
// mail center: the center's node registers the name that start-up looks up, and the input is a
// list of packets, each with its source (the center's socket, another socket of its node,
// another node), its header (long with a checksum, short, or long with a wrong checksum), its
// DDP type and its body, and a pause after it. A packet may take TLKWATCH's session word and
// sequence from its last packet, so that a session goes on past its open.
//
// Never: a fault the machine's detectors report; a banner character that is in no text packet
// and in none of the program's own texts; a change to the session from a packet with a wrong
// checksum, a wrong DDP type or from another address than the server's.
#include "atalk/ddp.h"
#include "atalk/llap.h"
#include "atalk/nbp_service.h"
#include "atalk/node.h"
#include "fuzz/finding.h"
#include "fuzz/input_reader.h"
#include "fuzz/top_row.h"
#include "launcher/launch_settings.h"
#include "resident/messages.h"
#include "tlkwatch/image.h"
#include "tlkwatch/state.h"
#include "wire/cp437.h"
#include "workstation/workstation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t CENTER_NODE = 200;
constexpr std::uint8_t OTHER_NODE = 77;
constexpr std::uint64_t CYCLES_PER_MS = atalk::CYCLES_PER_SECOND / 1000;

enum How : std::uint8_t {
    SHORT_HEADER = 0x04,
    WRONG_CHECKSUM = 0x08,
    WRONG_TYPE = 0x10,
    TAKE_SESSION = 0x20,
    TAKE_SEQUENCE = 0x40,
};

class Run {
public:
    Run() : ws_(config()) {
        center_link_ = ws_.segment()->attach();
        center_ = std::make_unique<atalk::Node>(
            ws_.network_clock(), *center_link_,
            atalk::NodeSettings{.preferred_node = CENTER_NODE, .server = true});
        nbp_ = std::make_unique<atalk::NbpService>(ws_.network_clock(), *center_, nullptr, "*");
        forger_ = ws_.segment()->attach();
        center_->start();
        ws_.foreground().draw_screen();
        run_ms(3000);
        fuzz::require(center_->ready(), "the center's node took no number");
        const auto socket = center_->open_socket(0, [this](const atalk::ReceivedDdp& r) {
            tlkwatch_ = r.datagram.src;
            last_sent_ = r.datagram.data;
        });
        fuzz::require(socket.ok(), "the center's socket did not open");
        center_socket_ = *socket;
        fuzz::require(nbp_->register_name(atalk::Entity{"00000001", "KelvoMC", "*"},
                                          center_socket_) == atalk::RegisterError::none,
                      "the center's name was not registered");
        launcher::LaunchSettings launch;
        launch.zone_name = "*";
        launch.center_id = {'0', '0', '0', '0', '0', '0', '0', '1'};
        launch.mailbox_id = {'0', '0', '0', '0', '0', '0', '0', '1'};
        report_ = ws_.launcher().start(tlkwatch::tlkwatch_image(), launch);
        fuzz::require(report_.resident, "TLKWATCH did not stay resident", report_.console);
        run_ms(1000); // its first tick opens a session: the center now knows its address
    }

    void feed(fuzz::InputReader& input) {
        while (!input.done()) {
            const std::uint8_t how = input.byte();
            const std::uint8_t pause = input.byte();
            const std::uint8_t type = input.byte();
            std::vector<std::uint8_t> body = input.counted(atalk::DDP_MAX_DATA);
            take_from_last(how, body);
            const std::uint8_t source = how & 0x03;
            const bool wrong = source != 0 || (how & WRONG_TYPE) != 0 ||
                               ((how & WRONG_CHECKSUM) != 0 && (how & SHORT_HEADER) == 0);
            if (!wrong && body.size() >= 2 && body[1] == 10)
                texts_.push_back(body); // MC_TEXT from the server: its bytes may be shown
            send(how, type, body, wrong);
            run_ms(static_cast<std::uint64_t>(pause) * 40);
        }
        // A banner under way runs to its end (the longest takes about 21 s); an idle PC's
        // virtual seconds are most of an input's cost, so no longer than that.
        for (int second = 0; second < 30 && shows_banner(); ++second)
            run_ms(1000);
    }

    void judge() {
        fuzz::require(!m().faults().any(), "a detector reported a fault", m().faults().summary());
        std::set<std::string> allowed{" "};
        const auto allow = [&allowed](const std::string& cp437) {
            for (const char c : cp437)
                allowed.insert(wire::cp437_to_utf8(static_cast<std::uint8_t>(c)));
        };
        for (const char* text : resident::MESSAGE_TEXTS)
            allow(text);
        allow("* * *  has sent you new mail New User Notice: ");
        for (const auto& body : texts_)
            allow(std::string(body.begin(), body.end()));
        for (const std::string& shown : fuzz::banner_characters(m()))
            fuzz::require(allowed.count(shown) != 0, "a banner showed a character from nowhere",
                          shown);
    }

private:
    static workstation::WorkstationConfig config() {
        workstation::WorkstationConfig config;
        config.atalk = workstation::AtalkNetwork{};
        return config;
    }
    machine::Machine& m() { return ws_.machine(); }
    void run_ms(std::uint64_t ms) { ws_.foreground().run_until(m().now() + ms * CYCLES_PER_MS); }
    // Whether the top row differs from the foreground's own picture, which start-up left.
    bool shows_banner() {
        const auto rows = m().trace().events("row");
        return !rows.empty() && (rows.back()["text"] != rows.front()["text"] ||
                                 rows.back()["attrs"] != rows.front()["attrs"]);
    }
    const tlkwatch::McSession& session() {
        const auto segment =
            static_cast<std::uint16_t>(report_.psp + 0x10 + tlkwatch::CODE_BYTES / 16);
        return reinterpret_cast<const tlkwatch::TlkData*>(
                   m().memory().host_pointer(static_cast<std::uint32_t>(segment) << 4))
            ->session;
    }

    // TLKWATCH's session word as peer session, and its last sequence plus 0..3.
    void take_from_last(std::uint8_t how, std::vector<std::uint8_t>& body) const {
        if ((how & TAKE_SESSION) != 0 && body.size() >= 6 && last_sent_.size() >= 4) {
            body[4] = last_sent_[2];
            body[5] = last_sent_[3];
        }
        if ((how & TAKE_SEQUENCE) != 0 && body.size() >= 10 && last_sent_.size() >= 10) {
            std::uint32_t sequence = 0;
            for (int i = 6; i < 10; ++i)
                sequence = sequence << 8 | last_sent_[i];
            sequence += body[9] % 4;
            for (int i = 9; i >= 6; --i, sequence >>= 8)
                body[i] = static_cast<std::uint8_t>(sequence);
        }
    }

    void send(std::uint8_t how, std::uint8_t type, const std::vector<std::uint8_t>& body,
              bool wrong) {
        const std::uint8_t source = how & 0x03;
        atalk::DdpDatagram d;
        d.dst = tlkwatch_;
        d.src = {0, source >= 2 ? OTHER_NODE : CENTER_NODE,
                 source == 1 || source == 3 ? static_cast<std::uint8_t>(center_socket_ + 1)
                                            : center_socket_};
        d.ddp_type = (how & WRONG_TYPE) != 0 && type != tlkwatch::CENTER_DDP_TYPE
                         ? type
                         : tlkwatch::CENTER_DDP_TYPE;
        d.data = body;
        auto frame = (how & SHORT_HEADER) != 0
                         ? atalk::encode_ddp_short(d)
                         : atalk::encode_ddp_long(d, atalk::DdpChecksum::compute);
        if (!frame)
            return;
        if ((how & WRONG_CHECKSUM) != 0 && (how & SHORT_HEADER) == 0) {
            // One more than the right sum, never 0 ("none") and never the right one.
            std::uint16_t sum = static_cast<std::uint16_t>(frame->data[2] << 8 | frame->data[3]);
            sum = static_cast<std::uint16_t>(sum == 0xFFFF ? 1 : sum + 1);
            frame->data[2] = static_cast<std::uint8_t>(sum >> 8);
            frame->data[3] = static_cast<std::uint8_t>(sum);
        }
        const auto bytes = atalk::encode_llap(*frame);
        if (!bytes)
            return;
        if (!wrong) {
            forger_->send(*bytes);
            return;
        }
        // A packet TLKWATCH must not take: its session is the same before and after it, unless
        // its own timer ran meanwhile.
        run_ms(100);
        tlkwatch::McSession before;
        std::memcpy(&before, &session(), sizeof before);
        forger_->send(*bytes);
        run_ms(20);
        const tlkwatch::McSession& after = session();
        if (after.timer_calls == before.timer_calls)
            fuzz::require(std::memcmp(&before, &after, sizeof before) == 0,
                          "a packet with a wrong checksum, type or source changed the session");
    }

    workstation::Workstation ws_;
    std::unique_ptr<atalk::Link> center_link_;
    std::unique_ptr<atalk::Node> center_;
    std::unique_ptr<atalk::NbpService> nbp_;
    std::unique_ptr<atalk::Link> forger_;
    std::uint8_t center_socket_ = 0;
    atalk::DdpAddress tlkwatch_{};
    std::vector<std::uint8_t> last_sent_;
    std::vector<std::vector<std::uint8_t>> texts_;
    launcher::StartReport report_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run run;
    fuzz::InputReader input(data, size);
    run.feed(input);
    run.judge();
    return 0;
}
