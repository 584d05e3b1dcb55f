/*
 * Declares the options that several commands share and checks their text into RunOptions, one
 * group at a time: launch fields, machine, pacing, trace, outputs. An option that was not given
 * generally leaves its default standing, which given() finds out from the CLI11 command.
 * read_common_options fixes the order of the groups, because the trace and output readers depend
 * on whether the run is live, which read_running decides. The first refusal stops the chain, and
 * options may by then be partly filled, so a caller should use them only after success.
 */
#include "apps/rizor/options/common_options.h"

#include "apps/rizor/options/duration.h"
#include "apps/rizor/options/option_values.h"
#include "apps/rizor/screen/terminal.h"
#include "apps/rizor/screen/wav.h"

#include <algorithm>
#include <array>
#include <limits>

namespace rizor {

namespace {

// read_number casts to the field's type right after checking against such a limit, so a limit must
// not exceed what its field can hold; otherwise the cast would silently drop high bits.
constexpr std::uint64_t BYTE_MAX = 0xFF;
constexpr std::uint64_t WORD_MAX = 0xFFFF;
constexpr std::uint64_t ID_MAX = std::numeric_limits<std::uint32_t>::max();
// 0xFF is the adapter's "its own default mode"; no adapter has a mode above 0x7F anyway.
constexpr std::uint64_t MODE_MAX = 0x7F;
constexpr std::uint64_t PAGE_MAX = 7;

struct AdapterName {
    std::string_view name;
    machine::Adapter adapter;
};
// Names are compared exactly, so "CGA" is refused. The refusal in read_machine and the help text
// spell the names out separately and have to be extended along with this table.
constexpr std::array<AdapterName, 4> ADAPTERS = {{
    {"cga", machine::Adapter::cga},
    {"mda", machine::Adapter::mda},
    {"ega", machine::Adapter::ega},
    {"vga", machine::Adapter::vga},
}};

wire::Result<void, std::string> read_launch_fields(const CommonArguments& arguments,
                                                   RunOptions& options) {
    const CLI::App* command = arguments.command;
    launcher::LaunchSettings& launch = options.launch;
    // Despite its name, the result is true on success; !wrong means the number was refused, and
    // that refusal is handed up unchanged. The same pattern recurs below.
    if (auto wrong = read_number(command, "--flags", arguments.flags, BYTE_MAX, launch.flags);
        !wrong) {
        return wrong;
    }
    if (auto wrong =
            read_number(command, "--seen-mail", arguments.seen_mail, ID_MAX, launch.seen_mail_id);
        !wrong) {
        return wrong;
    }
    if (auto wrong = read_number(command, "--seen-notice", arguments.seen_notice, ID_MAX,
                                 launch.seen_notice_id);
        !wrong) {
        return wrong;
    }
    // The last field needs no test of its own: its result, success or refusal, is the result of
    // the whole group.
    return read_number(command, "--launch-marker", arguments.launch_marker, BYTE_MAX,
                       launch.launch_marker);
}

wire::Result<void, std::string> read_machine(const CommonArguments& arguments,
                                             RunOptions& options) {
    const CLI::App* command = arguments.command;
    if (given(command, "--dos-version")) {
        wire::Result<DosVersion, std::string> version = parse_dos_version(arguments.dos_version);
        if (!version) {
            return refused("--dos-version", version.error());
        }
        options.dos.version_major = version->major;
        options.dos.version_minor = version->minor;
    }
    // The number goes through a local because 0 is a value a person may ask for. The local is also
    // 0 when the option is left out, so given() decides below whether it is stored; storing it
    // regardless would turn a missing option into a request for no free memory.
    std::uint16_t free_paragraphs = 0;
    if (auto wrong = read_number(command, "--free-paragraphs", arguments.free_paragraphs, WORD_MAX,
                                 free_paragraphs);
        !wrong) {
        return wrong;
    }
    if (given(command, "--free-paragraphs")) {
        options.free_paragraphs = free_paragraphs;
    }
    // CLI11 has already rejected --low-memory together with --free-paragraphs, so the two settings
    // cannot both come from one command line.
    options.low_memory = arguments.low_memory;
    if (given(command, "--adapter")) {
        // An empty name, as from --adapter "", matches no entry and is refused like any unknown
        // one.
        const auto found = std::find_if(ADAPTERS.begin(), ADAPTERS.end(), [&](const auto& known) {
            return known.name == arguments.adapter;
        });
        if (found == ADAPTERS.end()) {
            return refused("--adapter", tool::in_quotes(arguments.adapter) +
                                            " is not an adapter: cga, mda, ega or vga");
        }
        options.pc.adapter = found->adapter;
    }
    // The mode is checked only against its range here, not against the adapter chosen above.
    if (auto wrong =
            read_number(command, "--mode", arguments.mode, MODE_MAX, options.pc.video_mode);
        !wrong) {
        return wrong;
    }
    if (auto wrong =
            read_number(command, "--page", arguments.page, PAGE_MAX, options.pc.active_page);
        !wrong) {
        return wrong;
    }
    if (given(command, "--clock")) {
        wire::Result<machine::TimeOfDay, std::string> clock = parse_clock(arguments.clock);
        if (!clock) {
            return refused("--clock", clock.error());
        }
        options.pc.start = *clock;
    }
    return {};
}

wire::Result<void, std::string> read_outputs(const CommonArguments& arguments,
                                             RunOptions& options) {
    const CLI::App* command = arguments.command;
    // An explicit --run applies to live and headless runs alike. Without it a live run keeps the
    // run_cycles of its defaults, and only a headless run gets DEFAULT_RUN. This relies on
    // read_running having set options.interactive.
    if (given(command, "--run")) {
        wire::Result<std::uint64_t, std::string> cycles = parse_duration(arguments.run);
        if (!cycles) {
            return refused("--run", cycles.error());
        }
        options.run_cycles = *cycles;
    } else if (!options.interactive) {
        // The result is dereferenced without a test, so DEFAULT_RUN must remain a text that
        // parse_duration accepts. "10m" is 600 seconds of 1193182 cycles, 715909200 in all.
        options.run_cycles = *parse_duration(DEFAULT_RUN);
    }
    if (given(command, "--screen-dump")) {
        options.screen_dump = arguments.screen_dump;
    }
    // This has to follow --run, because the length of the run decides whether the WAV file can
    // hold it. A run without a set length skips that check.
    if (given(command, "--wav")) {
        options.wav = arguments.wav;
        // Known before the run: a WAV file holds about 27 hours at its rate.
        if (options.run_cycles) {
            if (auto fits = wav_span_fits(*options.run_cycles); !fits) {
                return fits;
            }
        }
    }
    if (given(command, "--script")) {
        wire::Result<Script, std::string> script = read_script(arguments.script, options.watcher);
        if (!script) {
            // The file name joins the option in the prefix, so the message reads "--script FILE: "
            // and then the reason.
            return refused("--script " + arguments.script, script.error());
        }
        options.script = *script;
    }
    return {};
}

} // namespace

bool given(const CLI::App* command, const std::string& option) {
    // The count is above 0 even when the value is an empty text. CLI11 throws for a name that the
    // command does not have, so the names passed here must match those in the add functions, and a
    // reader may only ask about options its command has registered.
    return command != nullptr && command->count(option) > 0;
}

wire::Failure<std::string> refused(const std::string& option, const std::string& why) {
    // A bare failure converts to a Result of any value type, which lets parse_mount and the void
    // readers return the same call.
    return wire::failure(option + ": " + why);
}

wire::Result<void, std::string> read_running(const CLI::App* command, bool headless,
                                             const std::string& speed, RunOptions& options) {
    // Both conditions matter: --headless wins on a terminal, and output sent to a pipe or file
    // makes the run headless without the flag.
    options.interactive = !headless && stdout_is_terminal();
    // The default pace follows from the line above, so interactive must be set first. An explicit
    // --speed then replaces it in either kind of run.
    options.speed = Speed{options.interactive ? Pace::automatic : Pace::max, 1.0};
    if (given(command, "--speed")) {
        wire::Result<Speed, std::string> parsed = parse_speed(speed);
        if (!parsed) {
            return refused("--speed", parsed.error());
        }
        options.speed = *parsed;
    }
    return {};
}

wire::Result<void, std::string> read_trace(const CLI::App* command, const std::string& trace,
                                           bool trace_dos, RunOptions& options) {
    options.trace_dos = trace_dos;
    // DOS calls have nowhere to go without a trace, so --trace-dos alone is refused instead of
    // being silently ignored.
    if (!given(command, "--trace")) {
        if (trace_dos) {
            return refused("--trace-dos", "needs --trace FILE to write the DOS calls into");
        }
        return {};
    }
    // --trace "" counts as given, so the empty name has to be caught here.
    if (trace.empty()) {
        return refused("--trace", "needs a file name, or - for standard output");
    }
    // The test needs the result of read_running. With standard output redirected the run is not
    // interactive, and "-" is accepted even without --headless.
    if (trace == "-" && options.interactive) {
        return refused("--trace", "'-' would write into the live screen; add --headless or name "
                                  "a file");
    }
    options.trace = trace;
    return {};
}

void add_pacing_and_trace_options(CLI::App& command, std::string& speed, std::string& trace,
                                  bool& trace_dos) {
    // CLI11 keeps references to the three variables and fills them during parsing, so they must
    // still exist then.
    command
        .add_option("--speed", speed,
                    "max, auto, or a factor of real time 0.1..10000 (default auto on the live "
                    "screen, max headless)")
        ->type_name("max|auto|X");
    command
        .add_option("--trace", trace,
                    "write the trace as JSON lines to FILE (- for standard output)")
        ->type_name("FILE");
    command.add_flag("--trace-dos", trace_dos, "put every DOS call into the trace");
}

void add_common_options(CLI::App& command, CommonArguments& arguments) {
    // Stored before parsing but consulted after it, when given() asks the command for its counts.
    // The command must therefore outlive the reading of the arguments.
    arguments.command = &command;
    // The defaults named in these help texts are words only and set nothing. The effective ones
    // come from default_run_options, read_running and DEFAULT_RUN, so a changed default needs its
    // help text changed too.
    command
        .add_option("--flags", arguments.flags,
                    "flags byte: 1 active, 2 tones, 4 banner (default 6; the watcher sets 1)")
        ->type_name("N");
    command.add_option("--seen-mail", arguments.seen_mail, "id of the newest mail already seen")
        ->type_name("N");
    command
        .add_option("--seen-notice", arguments.seen_notice,
                    "id of the newest new-user notice already seen")
        ->type_name("N");
    command
        .add_option("--launch-marker", arguments.launch_marker,
                    "launch marker (default 1: started by the launcher)")
        ->type_name("N");
    command.add_option("--dos-version", arguments.dos_version, "DOS version X.Y (default 3.30)")
        ->type_name("X.Y");
    // The pointer is kept only so that --low-memory can exclude this option; CLI11 applies an
    // exclusion in both directions.
    CLI::Option* free_paragraphs =
        command
            .add_option("--free-paragraphs", arguments.free_paragraphs,
                        "leave only this many paragraphs (16 bytes) of memory free for the watcher")
            ->type_name("N");
    command
        .add_flag("--low-memory", arguments.low_memory,
                  "leave enough memory for the watcher to start, too little for its reserve")
        ->excludes(free_paragraphs);
    command.add_option("--adapter", arguments.adapter, "cga, mda, ega or vga (default cga)")
        ->type_name("NAME");
    command.add_option("--mode", arguments.mode, "video mode at boot (default 3, on the MDA 7)")
        ->type_name("N");
    command.add_option("--page", arguments.page, "active display page at boot (default 0)")
        ->type_name("N");
    command
        .add_option("--clock", arguments.clock, "time of day at boot, HH:MM:SS (default 08:00:00)")
        ->type_name("HH:MM:SS");
    command
        .add_option("--run", arguments.run,
                    "virtual time the run lasts: 90s, 30m, 2h, 1500t (default 10m headless, "
                    "until q on the live screen)")
        ->type_name("DURATION");
    command.add_flag("--headless", arguments.headless, "no live screen, also on a terminal");
    add_sound_option(command, arguments.sound);
    add_pacing_and_trace_options(command, arguments.speed, arguments.trace, arguments.trace_dos);
    command
        .add_option("--screen-dump", arguments.screen_dump,
                    "write the 25 rows as UTF-8 text to FILE at the end")
        ->type_name("FILE");
    command.add_option("--wav", arguments.wav, "write the speaker to FILE as WAV")
        ->type_name("FILE");
    command.add_option("--script", arguments.script, "actions at moments of the run, from FILE")
        ->type_name("FILE");
}

void add_sound_option(CLI::App& command, bool& sound) {
    command.add_flag("--sound", sound,
                     "the live screen plays the tones through aplay or paplay (or the terminal's "
                     "bell); off by default");
}

wire::Result<void, std::string> read_common_options(const CommonArguments& arguments,
                                                    RunOptions& options) {
    options.sound = arguments.sound;
    // Each later step runs only while the result is still a success, so the person sees one
    // refusal at a time, the first in this order.
    wire::Result<void, std::string> read = read_launch_fields(arguments, options);
    if (read)
        read = read_machine(arguments, options);
    if (read)
        read = read_running(arguments.command, arguments.headless, arguments.speed, options);
    if (read)
        read = read_trace(arguments.command, arguments.trace, arguments.trace_dos, options);
    if (!read)
        return read;
    // The outputs come last because the default length of the run depends on options.interactive,
    // and the WAV check in turn on that length.
    return read_outputs(arguments, options);
}

} // namespace rizor
