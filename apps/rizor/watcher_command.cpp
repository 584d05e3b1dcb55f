#include "apps/rizor/watcher_command.h"

#include "apps/rizor/screen/live_keys.h"
#include "apps/rizor/script/script_player.h"
#include "apps/rizor/session/mail_system_actions.h"
#include "apps/rizor/session/run_interrupted.h"
#include "apps/rizor/session/run_loop.h"
#include "apps/rizor/session/setup_error.h"
#include "apps/rizor/session/virtual_time.h"
#include "resident/launch_block.h"

#include <iostream>
#include <limits>

namespace rizor {

namespace {

// A live run without --run lasts until the user quits; a quarter of the clock's range keeps
// every sum of times far from overflowing.
constexpr std::uint64_t UNTIL_QUIT = std::numeric_limits<std::uint64_t>::max() / 4;

constexpr const char* TEST_SENDER = "TESTER";
constexpr const char* TEST_NOTICE = "Welcome to the mail system";

// Each key's answer is said on the status line at once, beside the answers to keys just
// before it; what was done goes into the account too.
void tell(Session& session, LiveScreen* screen, const std::string& done, const Done& outcome) {
    if (screen != nullptr) {
        screen->say(outcome ? done : outcome.error());
    }
    if (outcome) {
        session.account().note(session.now_ms(), done);
    }
}

LiveKey flag_key(Session& session, LiveScreen*& screen, int key, std::uint8_t bit,
                 const std::string& name) {
    return LiveKey{key, name, [&session, &screen, bit, name] {
                       const std::optional<std::uint8_t> flags = resident_flags(session);
                       const auto toggled = static_cast<std::uint8_t>(flags.value_or(0) ^ bit);
                       const bool on = (toggled & bit) != 0;
                       tell(session, screen, "key: " + name + (on ? " on" : " off"),
                            write_flags(session, toggled));
                   }};
}

std::vector<LiveKey> live_keys(Session& session, LiveScreen*& screen) {
    return {
        flag_key(session, screen, '0', resident::FLAG_ACTIVE, std::string(live_key_label('0'))),
        flag_key(session, screen, '1', resident::FLAG_BEEP, std::string(live_key_label('1'))),
        flag_key(session, screen, '2', resident::FLAG_BANNER, std::string(live_key_label('2'))),
        {'m', std::string(live_key_label('m')),
         [&session, &screen] {
             tell(session, screen, std::string("key: mail from ") + TEST_SENDER + " posted",
                  post_mail(session, TEST_SENDER, std::nullopt));
         }},
        {'n', std::string(live_key_label('n')),
         [&session, &screen] {
             tell(session, screen, "key: new-user notice posted",
                  post_notice(session, TEST_NOTICE, std::nullopt));
         }},
        {'u', std::string(live_key_label('u')),
         [&session, &screen] {
             session.ws().foreground().at(session.machine().now(), [&session, &screen] {
                 tell(session, screen, "key: unload asked", unload_watcher(session));
             });
         }},
        {'q', std::string(live_key_label('q')), [] { throw RunInterrupted{}; }},
    };
}

double cycles_ms(std::uint64_t cycles) {
    return static_cast<double>(cycles) * 1000.0 / machine::PIT_INPUT_HZ;
}

// A line timed after the run's end never runs: said now, and in the account, rather than left
// for the user to miss.
void tell_lines_after_the_end(const Script& script, Session& session, std::uint64_t end_cycles) {
    for (const ScriptAction& line : script) {
        if (line.at_cycles <= end_cycles) {
            continue;
        }
        const std::string text = "script line " + std::to_string(line.line) + " (" + line.text +
                                 ") is timed at " + format_virtual_time(cycles_ms(line.at_cycles)) +
                                 ", after the run's end at " +
                                 format_virtual_time(cycles_ms(end_cycles)) + ": it will not run";
        std::cerr << "rizor: --script: " << text << "\n";
        session.account().note(0, text);
    }
}

} // namespace

int run_watcher(const RunOptions& options) {
    LiveScreen* screen = nullptr;
    const CommandRun run = run_command(options, [&options, &screen](Session& session) {
        if (auto can = script_can_run(options.script, session); !can) {
            throw SetupError("--script: " + can.error());
        }
        session.watcher().tell_set_up(std::cerr);
        play_script(options.script, session);
        RunControls controls;
        controls.end_cycles = options.run_cycles.value_or(UNTIL_QUIT);
        tell_lines_after_the_end(options.script, session, controls.end_cycles);
        controls.keys = live_keys(session, screen);
        controls.on_live_screen = [&screen](LiveScreen& live) { screen = &live; };
        return controls;
    });
    if (run.session) {
        print_account(*run.session);
    }
    // A watcher that did not stay resident watches nothing: the run did not do what it was for.
    const launcher::StartReport& started = run.outcome.started;
    if (run.session && run.status == EXIT_CLEAN && run.outcome.start_done && !started.resident) {
        std::cerr << "rizor: " << run.session->watcher_name() << " did not stay resident: "
                  << (started.error != 0
                          ? "DOS could not start it (error " + std::to_string(started.error) + ")"
                          : "it ended with exit code " + std::to_string(started.exit_code))
                  << "\n";
        return EXIT_NOT_RESIDENT;
    }
    return run.status;
}

} // namespace rizor
