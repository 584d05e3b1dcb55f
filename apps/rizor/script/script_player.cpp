#include "apps/rizor/script/script_player.h"

#include "apps/rizor/session/mail_system_actions.h"
#include "apps/rizor/session/resident_hook.h"

#include <functional>
#include <variant>

namespace rizor {

namespace {

template <class... Ways> struct Overloaded : Ways... { using Ways::operator()...; };
template <class... Ways> Overloaded(Ways...) -> Overloaded<Ways...>;

void trace_line(Session& session, const ScriptAction& line, const Done& outcome) {
    nlohmann::json fields = {{"line", line.line}, {"action", line.action}, {"text", line.text}};
    if (!outcome) {
        fields["error"] = outcome.error();
    }
    session.machine().trace().emit("script", std::move(fields));
}

// Done from outside the foreground, at the moment the line names.
void as_device_event(Session& session, const ScriptAction& line, std::function<Done()> action) {
    session.machine().schedule(line.at_cycles, [&session, line, action = std::move(action)] {
        trace_line(session, line, action());
    });
}

// Done by the foreground program when it next gets control. The line is traced as it starts,
// since what it does (a long DOS call, an unload) shows in the trace after it.
void in_foreground(Session& session, const ScriptAction& line, std::function<void()> action) {
    session.ws().foreground().at(line.at_cycles, [&session, line, action = std::move(action)] {
        trace_line(session, line, Done{});
        action();
    });
}

// What the foreground's read came to, as the account tells it: the bytes it got, or why none.
void tell_read(Session& session, const std::string& dos_path, long bytes) {
    std::string text = "read " + dos_path + ": ";
    if (bytes >= 0) {
        text += std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    } else if (session.ws().foreground().ended()) {
        text += "not read: DOS ended the foreground";
    } else if (session.machine().registers().carry()) {
        // The open failed: its error is still in AX.
        text += "not read: DOS error " + std::to_string(session.machine().registers().ax);
    } else {
        text += "not read: a read failed";
    }
    session.account().note(session.now_ms(), std::move(text));
}

} // namespace

wire::Result<void, std::string> script_can_run(const Script& script, const Session& session) {
    if (auto can = session.watcher().can_run(script); !can) {
        return can;
    }
    if (session.store() != nullptr) {
        return {};
    }
    for (const ScriptAction& line : script) {
        if (std::holds_alternative<MailAction>(line.arguments) ||
            std::holds_alternative<NoticeAction>(line.arguments)) {
            return wire::failure("line " + std::to_string(line.line) + ": " + line.action +
                                 " cannot be posted: " + session.why_no_store());
        }
    }
    return {};
}

void play_script(const Script& script, Session& session) {
    foreground::ForegroundProgram& foreground = session.ws().foreground();
    for (const ScriptAction& line : script) {
        std::visit(
            Overloaded{
                [&](const MailAction& mail) {
                    as_device_event(session, line, [&session, mail] {
                        return post_mail(session, mail.sender, mail.id);
                    });
                },
                [&](const NoticeAction& notice) {
                    as_device_event(session, line, [&session, notice] {
                        return post_notice(session, notice.text, notice.id);
                    });
                },
                [&](const CopyAction& copy) {
                    as_device_event(session, line, [copy] {
                        return replace_host_file(copy.source, copy.destination);
                    });
                },
                [&](const RemoveAction& remove) {
                    as_device_event(session, line,
                                    [remove] { return remove_host_file(remove.destination); });
                },
                [&](const FlagsAction& flags) {
                    as_device_event(session, line, [&session, flags] {
                        return write_flags(session, flags.flags);
                    });
                },
                [&](const SeenMailAction& seen) {
                    as_device_event(session, line, [&session, seen] {
                        return write_seen_mail_id(session, seen.id);
                    });
                },
                [&](const SeenNoticeAction& seen) {
                    as_device_event(session, line, [&session, seen] {
                        return write_seen_notice_id(session, seen.id);
                    });
                },
                [&](const FaultOpenAction& fault) {
                    as_device_event(session, line, [&session, fault]() -> Done {
                        session.ws().dos().inject_open_error(fault.dos_error, fault.count);
                        return {};
                    });
                },
                [&](const FaultCriticalAction& fault) {
                    as_device_event(session, line, [&session, fault]() -> Done {
                        session.ws().dos().inject_critical_error(fault.drive, fault.count);
                        return {};
                    });
                },
                [&](const KeyAction& key) {
                    as_device_event(session, line, [&session, key]() -> Done {
                        session.ws().foreground().type_at(session.machine().now(), key.keys);
                        return {};
                    });
                },
                [&](const HookAction& hook) {
                    as_device_event(session, line, [&session, hook] {
                        return hook_after_watcher(session.ws(), hook.vector);
                    });
                },
                [&](const DosBusyAction& busy) {
                    in_foreground(session, line,
                                  [&foreground, busy] { foreground.hold_dos_busy(busy.cycles); });
                },
                [&](const DiskBusyAction& busy) {
                    in_foreground(session, line,
                                  [&foreground, busy] { foreground.use_disk(busy.cycles); });
                },
                [&](const ReadAction& read) {
                    in_foreground(session, line, [&session, &foreground, read] {
                        tell_read(session, read.dos_path, foreground.read_file(read.dos_path));
                    });
                },
                [&](const UnloadAction&) {
                    session.ws().foreground().at(line.at_cycles, [&session, line] {
                        const bool resident = session.resident_psp().has_value();
                        trace_line(session, line,
                                   resident ? Done{}
                                            : Done{wire::failure("no resident copy to unload")});
                        // Without a resident copy there is nothing to unload: the line above
                        // says so.
                        (void)unload_watcher(session);
                    });
                },
                [&](const QuitAction&) {
                    in_foreground(session, line, [&foreground] { foreground.stop(); });
                },
                [&](const NetworkAction& network) {
                    as_device_event(session, line, [&session, network] {
                        return session.watcher().act(session.ws(), network);
                    });
                },
            },
            line.arguments);
    }
}

} // namespace rizor
