#include "apps/rizor/demo_command.h"

#include "apps/rizor/exit_status.h"
#include "apps/rizor/screen/live_keys.h"
#include "apps/rizor/screen/wav.h"
#include "apps/rizor/session/mail_system_actions.h"
#include "apps/rizor/session/output_error.h"
#include "apps/rizor/session/run_interrupted.h"
#include "apps/rizor/session/run_loop.h"
#include "apps/rizor/session/session.h"
#include "apps/rizor/session/setup_error.h"

#include <algorithm>
#include <iostream>
#include <string>

namespace rizor {

namespace {

constexpr const char* OLD_SENDER = "BOB";
constexpr const char* NEW_SENDER = "ALICE";
constexpr const char* NOTICE_TEXT = "CAROL of accounts has joined the mail system";
// Between what the watcher did and what the demonstration does next, in virtual time.
constexpr double MAIL_AFTER_FIRST_POLL_MS = 1000;
constexpr double NOTICE_AFTER_BANNER_MS = 2000;
constexpr double END_AFTER_LAST_BANNER_MS = 1000;
// Both banners come within three poll periods; a run that takes longer has gone wrong.
constexpr double GIVE_UP_AFTER_MS = 10 * 60 * 1000;
constexpr std::chrono::milliseconds LINGER{2000};

std::uint64_t cycles_in(const Session& session, double ms) {
    return machine::Machine::ms_to_cycles(session.now_ms() + ms);
}

// The mail center posts; what it does goes into the account as the demonstration's own doing.
void post_later(Session& session, double after_ms, bool mail) {
    session.machine().schedule(cycles_in(session, after_ms), [&session, mail] {
        const Done posted = mail ? post_mail(session, NEW_SENDER, std::nullopt)
                                 : post_notice(session, NOTICE_TEXT, std::nullopt);
        const std::string what = mail ? std::string("mail from ") + NEW_SENDER + " posted"
                                      : std::string("new-user notice posted: ") + NOTICE_TEXT;
        session.account().note(session.now_ms(),
                               posted ? what : what + " failed: " + posted.error());
    });
}

// The demonstration's steps follow what the watcher did, as the account tells it.
void follow_the_watcher(Session& session) {
    session.account().set_milestone_listener(
        [&session](RunAccount::Milestone milestone, BannerKind kind) {
            if (milestone == RunAccount::Milestone::first_poll_recorded) {
                post_later(session, MAIL_AFTER_FIRST_POLL_MS, true);
            } else if (kind == BannerKind::mail) {
                post_later(session, NOTICE_AFTER_BANNER_MS, false);
            } else if (kind == BannerKind::user_notice) {
                session.ws().foreground().at(cycles_in(session, END_AFTER_LAST_BANNER_MS),
                                             [&session] { session.ws().foreground().stop(); });
            }
        });
}

// What the speaker played in the runs so far, the later runs' tones after the earlier ones,
// so that one WAV file holds the whole demonstration as --trace does.
struct SpeakerSoFar {
    std::vector<machine::Tone> tones;
    std::uint64_t end_cycles = 0;

    void add_run(Session& session) {
        machine::Machine& machine = session.machine();
        std::vector<machine::Tone> played = machine.pit().tones();
        if (auto sounding = machine.pit().tone_so_far(machine.moment())) {
            played.push_back(*sounding);
        }
        for (machine::Tone tone : played) {
            tone.start.cycles += end_cycles;
            tone.end.cycles += end_cycles;
            tones.push_back(tone);
        }
        end_cycles += machine.now();
    }
};

// One watcher's demonstration; `quit` tells whether the user ended it, and so the whole
// demonstration.
int run_demo_of(const RunOptions& options, SpeakerSoFar& speaker, bool& quit) {
    const CommandRun run = run_command(options, [&options](Session& session) {
        // A mail that is there before the watcher starts: its first poll records it and
        // announces nothing.
        if (Done posted = post_mail(session, OLD_SENDER, std::nullopt); !posted) {
            throw SetupError(posted.error());
        }
        session.account().note(0, "mailbox " + session.store()->mailbox_path().text +
                                      " made in a temporary folder, with one mail in it, from " +
                                      OLD_SENDER);
        session.account().set_keep_frames(!options.interactive);
        follow_the_watcher(session);
        RunControls controls;
        controls.end_cycles = machine::Machine::ms_to_cycles(GIVE_UP_AFTER_MS);
        controls.keys = {{'q', std::string(live_key_label('q')), [] { throw RunInterrupted{}; }}};
        controls.linger = LINGER;
        return controls;
    });
    if (!run.session) {
        return run.status;
    }
    speaker.add_run(*run.session);
    quit = run.outcome.interrupted;
    int status = run.status;
    std::ostream& out =
        print_account(*run.session, std::string("rizor demo: ") + run.session->watcher_name() +
                                        " in a virtual PC; a mail arrives, then a new-user notice");
    const RunAccount& account = run.session->account();
    const bool both = account.restored_banners(BannerKind::mail) > 0 &&
                      account.restored_banners(BannerKind::user_notice) > 0;
    if (both) {
        out << "both banners shown; the top row was put back after each\n";
    } else if (!run.outcome.interrupted) {
        std::cerr << "rizor: the demonstration of " << run.session->watcher_name()
                  << " ended before both banners were shown\n";
        status = std::max(status, EXIT_RUN_FAILED);
    }
    return status;
}

} // namespace

int run_demo(const DemoArguments& arguments) {
    int status = EXIT_CLEAN;
    SpeakerSoFar speaker;
    std::optional<std::filesystem::path> wav;
    for (WatcherKind watcher : {WatcherKind::shrwatch, WatcherKind::tlkwatch}) {
        wire::Result<RunOptions, std::string> parsed = demo_run_options(arguments, watcher);
        if (!parsed) {
            std::cerr << "rizor: " << parsed.error() << "\n";
            return EXIT_BAD_USAGE;
        }
        RunOptions options = std::move(parsed).value();
        // One trace for the whole demonstration: the second run's events follow the first's.
        options.trace_appends = watcher != WatcherKind::shrwatch;
        // One WAV file too, written once both runs have played: each run only checks it.
        wav = options.wav;
        options.wav.reset();
        if (wav && watcher == WatcherKind::shrwatch) {
            try {
                check_writable("--wav", *wav);
            } catch (const OutputError& error) {
                std::cerr << "rizor: " << error.what() << "\n";
                return EXIT_RUN_FAILED;
            }
        }
        bool quit = false;
        const int run_status = run_demo_of(options, speaker, quit);
        status = std::max(status, run_status);
        if (quit || run_status == EXIT_BAD_USAGE || run_status == EXIT_INTERRUPTED ||
            run_status == EXIT_RUN_FAILED) {
            break;
        }
    }
    if (wav) {
        if (auto written = write_speaker_wav(*wav, speaker.tones, speaker.end_cycles); !written) {
            std::cerr << "rizor: " << written.error() << "\n";
            status = std::max(status, EXIT_RUN_FAILED);
        }
    }
    return status;
}

} // namespace rizor
