#include "apps/rizor/session/center_in_rizor.h"

#include "center/packet_server/mail_center.h"

#include <variant>

namespace rizor {

namespace {

template <class... Ways> struct Overloaded : Ways... { using Ways::operator()...; };
template <class... Ways> Overloaded(Ways...) -> Overloaded<Ways...>;

center::RequestKind request_kind(CenterRequest request) {
    switch (request) {
    case CenterRequest::begin:
        return center::RequestKind::begin;
    case CenterRequest::query:
        return center::RequestKind::query;
    case CenterRequest::notice:
        return center::RequestKind::notice;
    case CenterRequest::mail:
        break;
    }
    return center::RequestKind::mail;
}

} // namespace

struct CenterInRizor::Server {
    Server(atalk::EventClock& clock, atalk::Link& link, center::MailCenterSettings settings)
        : center(clock, link, std::move(settings)) {}
    center::MailCenter center;
};

CenterInRizor::CenterInRizor(atalk::EventClock& clock, atalk::Link& link,
                             const CenterInRizorSettings& settings, machine::Trace& trace) {
    center::MailCenterSettings server;
    server.center_id = settings.center_id;
    server.zone = settings.zone;
    server.root = settings.root;
    server_ = std::make_unique<Server>(clock, link, server);
    server_->center.set_log([&trace](const center::CenterEvent& event) {
        trace.emit("center", {{"what", event.what},
                              {"node", event.net_node},
                              {"socket", event.socket},
                              {"session", event.session},
                              {"detail", event.detail}});
    });
    server_->center.start();
}

CenterInRizor::~CenterInRizor() = default;

bool CenterInRizor::ready() const {
    return server_->center.ready();
}

Done CenterInRizor::act(const NetworkAction& action) {
    center::MailCenter& center = server_->center;
    return std::visit(
        Overloaded{
            [&](const CenterRefuseVersion& refuse) -> Done {
                center.refuse_version(refuse.at == CenterStep::open ? center::RefusedAt::open
                                                                    : center::RefusedAt::begin,
                                      refuse.count);
                return {};
            },
            [&](const CenterFailRequest& fail) -> Done {
                center.fail_request(request_kind(fail.request), fail.status, fail.count);
                return {};
            },
            [&](const CenterSilent& silent) -> Done {
                center.stay_silent(silent.cycles);
                return {};
            },
            [&](const CenterAway& away) -> Done {
                center.go_away(away.cycles);
                return {};
            },
            [&](const CenterDropNext&) -> Done {
                center.drop_next();
                return {};
            },
            [&](const CenterRepeatNext&) -> Done {
                center.repeat_next();
                return {};
            },
            [&](const CenterProbe& probe) -> Done {
                center.send_probe(probe.value);
                return {};
            },
            [](const auto&) -> Done { return wire::failure("not an action of the mail center"); },
        },
        action);
}

} // namespace rizor
