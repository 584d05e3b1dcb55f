#include "apps/rizor/run_loop.h"

#include "apps/rizor/exit_status.h"
#include "apps/rizor/run_interrupted.h"
#include "apps/rizor/screen_dump.h"
#include "apps/rizor/setup_error.h"
#include "apps/rizor/stop_signal.h"
#include "apps/rizor/wav.h"
#include "machine/pacer.h"

#include <iostream>
#include <memory>
#include <thread>

namespace rizor {

RunOutcome run_session(Session& session, const RunControls& controls) {
    machine::Machine& machine = session.machine();
    std::optional<LiveScreen> live;
    if (session.options().interactive) {
        live.emplace(session, controls.keys);
        if (controls.on_live_screen) {
            controls.on_live_screen(*live);
        }
    }
    std::optional<StopSignal> stop;
    if (!live)
        stop.emplace();
    machine::Pacer::Wait wait;
    if (live) {
        wait = [&live](machine::Pacer::Clock::time_point until) { live->wait(until); };
    }
    machine::Pacer pacer(
        session.options().speed,
        [&session, &machine] {
            return session.account().banner_under_way() || machine.pit().sounding();
        },
        wait);
    // The machine keeps its tick listeners for good; this one does nothing once the run is
    // over and the pacer and screen it uses are gone.
    auto running = std::make_shared<bool>(true);
    machine.add_tick_listener([running, &pacer, &live, &stop, &machine] {
        if (!*running) {
            return;
        }
        if (stop && stop->raised())
            throw RunInterrupted{};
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
        session.ws().foreground().run_until(controls.end_cycles);
    } catch (const RunInterrupted&) {
        outcome.interrupted = true;
    } catch (const machine::MachineHalt& halt) {
        outcome.halted = halt.what();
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
    if (options.screen_dump) {
        if (auto failed =
                write_screen_dump(*options.screen_dump, session.ws().pc().video().screen_lines())) {
            std::cerr << "rizor: --screen-dump: " << *failed << "\n";
            status = EXIT_RUN_FAILED;
        }
    }
    if (options.wav) {
        std::vector<machine::Tone> tones = machine.pit().tones();
        if (auto sounding = machine.pit().tone_so_far(machine.moment())) {
            tones.push_back(*sounding);
        }
        if (auto failed = write_speaker_wav(*options.wav, tones, machine.now())) {
            std::cerr << "rizor: --wav: " << *failed << "\n";
            status = EXIT_RUN_FAILED;
        }
    }
    if (outcome.halted) {
        std::cerr << "rizor: the virtual PC halted: " << *outcome.halted << "\n";
        return EXIT_FAULTS;
    }
    if (machine.faults().any()) {
        std::cerr << "rizor: " << machine.faults().reports().size()
                  << " fault report(s); the first: " << machine.faults().reports().front() << "\n";
        return EXIT_FAULTS;
    }
    return status;
}

CommandRun run_command(const RunOptions& options,
                       const std::function<RunControls(Session&)>& prepare) {
    CommandRun run;
    try {
        run.session = std::make_unique<Session>(options);
        const RunControls controls = prepare(*run.session);
        run.outcome = run_session(*run.session, controls);
    } catch (const SetupError& error) {
        std::cerr << "rizor: " << error.what() << "\n";
        run.session.reset();
        run.status = EXIT_BAD_USAGE;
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
