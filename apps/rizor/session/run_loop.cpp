#include "apps/rizor/session/run_loop.h"

#include "apps/rizor/exit_status.h"
#include "apps/rizor/screen/host_sound.h"
#include "apps/rizor/screen/pacer.h"
#include "apps/rizor/screen/progress_line.h"
#include "apps/rizor/screen/screen_dump.h"
#include "apps/rizor/screen/shown_screen.h"
#include "apps/rizor/screen/wav.h"
#include "apps/rizor/session/output_error.h"
#include "apps/rizor/session/run_interrupted.h"
#include "apps/rizor/session/setup_error.h"
#include "apps/rizor/session/stop_signal.h"
#include "apps/rizor/session/virtual_time.h"
#include "atalk/pcap_writer.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <thread>

namespace rizor {

namespace {

// A headless run at a slow speed waits in slices this long, so that a stop signal ends it
// within a second of host time however long the pacer would sleep.
constexpr std::chrono::milliseconds STOP_LOOK_EVERY{50};

void wait_or_stop(rizor::Pacer::Clock::time_point until, const StopSignal& stop) {
    while (!stop.raised()) {
        const auto now = rizor::Pacer::Clock::now();
        if (now >= until) {
            return;
        }
        std::this_thread::sleep_until(std::min(until, now + STOP_LOOK_EVERY));
    }
}

} // namespace

RunOutcome run_session(Session& session, const RunControls& controls, const StopSignal* stop) {
    machine::Machine& machine = session.machine();
    std::optional<LiveScreen> live;
    if (session.options().interactive) {
        live.emplace(session, controls.keys);
        if (controls.on_live_screen) {
            controls.on_live_screen(*live);
        }
    }
    rizor::Pacer::Wait wait;
    if (live) {
        wait = [&live](rizor::Pacer::Clock::time_point until) { live->wait(until); };
    } else {
        wait = [&stop](rizor::Pacer::Clock::time_point until) { wait_or_stop(until, *stop); };
    }
    std::optional<HostSound> sound;
    if (live && session.options().sound) {
        sound.emplace([&live] { live->bell(); });
    }
    // A live run until q has no end to measure progress against.
    ProgressLine progress(controls.end_cycles, !live && ::isatty(STDERR_FILENO) == 1);
    rizor::Pacer pacer(
        session.options().speed,
        [&session, &machine] {
            return session.account().banner_under_way() || machine.pit().sounding();
        },
        wait);
    // The machine keeps its tick listeners for good; this one does nothing once the run is
    // over and the pacer and screen it uses are gone.
    auto running = std::make_shared<bool>(true);
    // The run's end counts once the foreground runs: setting up the network may take longer
    // than a short --run, and the watcher is started all the same.
    bool foreground_running = false;
    machine.add_tick_listener([running, &pacer, &live, &stop, &machine, &session, &progress,
                               &foreground_running, &sound, end = controls.end_cycles] {
        if (!*running) {
            return;
        }
        // Each end of the run below is thrown from the tick: it unwinds out of whatever step
        // the virtual PC is in, as a machine halt does.
        if (stop && stop->raised())
            throw RunInterrupted{true};
        if (std::optional<std::string> failed = session.output_failure()) {
            throw OutputError(*failed);
        }
        if (foreground_running && machine.now() > end) {
            throw RunOver{};
        }
        progress.on_tick(machine.now());
        if (sound) {
            sound->on_tick(machine.pit().sounding(), machine.pit().channel2_divisor());
        }
        // A key's answer that came in the run (an unload is the foreground's doing) is drawn
        // at once: paced, it would wait for the host to catch up with virtual time, which
        // runs up to a second ahead while idle.
        if (live && live->answer_waiting()) {
            live->on_wake();
            return;
        }
        const bool to_show = live && live->screen_changed();
        if (pacer.on_tick(machine.now(), to_show) && live) {
            live->on_wake();
        }
    });
    RunOutcome outcome;
    try {
        if (live) {
            live->draw();
        }
        outcome.started = session.start();
        outcome.start_done = true;
        foreground_running = true;
        session.ws().foreground().run_until(controls.end_cycles);
    } catch (const RunInterrupted& interrupted) {
        outcome.interrupted = true;
        outcome.by_signal = interrupted.by_signal;
        session.account().note(
            session.now_ms(),
            std::string(interrupted.by_signal ? "interrupted by a stop signal" : "quit") +
                " at virtual time " + format_virtual_time(session.now_ms()));
    } catch (const RunOver&) {
        session.account().note(session.now_ms(),
                               "the run's time is over while the foreground is still busy");
    } catch (const machine::MachineHalt& halt) {
        outcome.halted = halt.what();
    } catch (const OutputError& failed) {
        outcome.output_failed = failed.what();
    } catch (const atalk::CaptureError& failed) {
        outcome.output_failed = std::string("--pcap: ") + failed.what();
    }
    *running = false;
    if (live && !outcome.interrupted) {
        live->draw("the run is over");
        std::this_thread::sleep_for(controls.linger);
    }
    return outcome;
}

int conclude_run(Session& session, const RunOutcome& outcome) {
    machine::Machine& machine = session.machine();
    session.account().finish(session.now_ms());
    int status = EXIT_CLEAN;
    const RunOptions& options = session.options();
    if (outcome.output_failed) {
        std::cerr << "rizor: " << *outcome.output_failed << "\n";
        status = EXIT_RUN_FAILED;
    }
    if (atalk::PcapWriter* capture = session.ws().capture(); capture && !outcome.output_failed) {
        try {
            capture->flush();
        } catch (const atalk::CaptureError& failed) {
            std::cerr << "rizor: --pcap: " << failed.what() << "\n";
            status = EXIT_RUN_FAILED;
        }
    }
    if (options.screen_dump) {
        if (auto written =
                write_screen_dump(*options.screen_dump,
                                  shown_screen_lines(session.ws().pc().video(), machine.memory()));
            !written) {
            std::cerr << "rizor: " << written.error() << "\n";
            status = EXIT_RUN_FAILED;
        }
    }
    if (options.wav) {
        std::vector<machine::Tone> tones = machine.pit().tones();
        if (auto sounding = machine.pit().tone_so_far(machine.moment())) {
            tones.push_back(*sounding);
        }
        if (auto written = write_speaker_wav(*options.wav, tones, machine.now()); !written) {
            std::cerr << "rizor: " << written.error() << "\n";
            status = EXIT_RUN_FAILED;
        }
    }
    if (outcome.halted) {
        std::cerr << "rizor: the virtual PC halted: " << *outcome.halted << "\n";
        status = EXIT_FAULTS;
    } else if (machine.faults().any()) {
        std::cerr << "rizor: " << machine.faults().reports().size()
                  << " fault report(s); the first: " << machine.faults().reports().front() << "\n";
        status = EXIT_FAULTS;
    }
    // An interruption wins: the faults above are still told.
    return outcome.by_signal ? EXIT_INTERRUPTED : status;
}

CommandRun run_command(const RunOptions& options,
                       const std::function<RunControls(Session&)>& prepare) {
    CommandRun run;
    // From before the set-up, which makes temporary folders and may wait for a network: a stop
    // signal then is noted and ends the run at its first tick, with the folders removed.
    std::optional<StopSignal> stop;
    if (!options.interactive) {
        stop.emplace();
    }
    try {
        run.session = std::make_unique<Session>(options);
        const RunControls controls = prepare(*run.session);
        run.outcome = run_session(*run.session, controls, stop ? &*stop : nullptr);
    } catch (const SetupError& error) {
        std::cerr << "rizor: " << error.what() << "\n";
        run.session.reset();
        run.status = EXIT_BAD_USAGE;
        return run;
    } catch (const OutputError& error) {
        std::cerr << "rizor: " << error.what() << "\n";
        run.session.reset();
        run.status = EXIT_RUN_FAILED;
        return run;
    }
    run.status = conclude_run(*run.session, run.outcome);
    return run;
}

std::ostream& print_account(Session& session, std::string_view heading) {
    std::ostream& out = session.trace_on_standard_output() ? std::cerr : std::cout;
    if (!heading.empty()) {
        out << heading << "\n";
    }
    for (const std::string& line : session.account().lines()) {
        out << line << "\n";
    }
    return out;
}

} // namespace rizor
