/*
 * Declares the shrwatch and demo options to CLI11 and, once the command line is parsed, turns the
 * collected text into RunOptions. Each command has an add function that binds its options to an
 * arguments struct, and a second function that starts from the watcher's defaults and lets the
 * readers overwrite what was given. The add function has to run first, on a struct that outlives
 * parsing, because CLI11 writes through the bound references and the readers ask the stored
 * command which options were present. The first refusal ends the reading and is returned as text.
 */
#include "apps/rizor/options/command_line.h"

#include "apps/rizor/options/option_values.h"
#include "apps/tool/cp437_argument.h"
#include "center/center_error.h"

#include <algorithm>
#include <system_error>

namespace rizor {

namespace {

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// --mount L=DIR, also L:=DIR.
wire::Result<Mount, std::string> parse_mount(const std::string& text) {
    const std::size_t equals = text.find('=');
    // Without '=' the position is npos and substr takes the whole text; the npos test below then
    // refuses it.
    const std::string letter = text.substr(0, equals);
    // The length tests come first, so letter[0] is not judged for an empty letter, as in "=/srv".
    const bool letter_ok =
        (letter.size() == 1 || (letter.size() == 2 && letter[1] == ':')) && is_letter(letter[0]);
    if (equals == std::string::npos || !letter_ok || equals + 1 == text.size()) {
        return refused("--mount",
                       tool::in_quotes(text) + " is not a drive and a folder, as in F=/srv/mail");
    }
    // Only the first '=' separates, so a folder name may itself contain one.
    const std::filesystem::path folder = text.substr(equals + 1);
    std::error_code error;
    // With the error_code overload a folder that is missing or cannot be examined yields false,
    // hence a refusal instead of an exception.
    if (!std::filesystem::is_directory(folder, error)) {
        return refused("--mount", tool::in_quotes(folder.string()) + " is not a folder");
    }
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital: 'f' 0x66 becomes 'F'
    // 0x46. It is valid only because is_letter has passed.
    return Mount{static_cast<char>(letter[0] & ~0x20), std::filesystem::absolute(folder, error)};
}

wire::Result<void, std::string> read_mounts(const ShrwatchArguments& arguments,
                                            RunOptions& options) {
    for (const std::string& text : arguments.mounts) {
        wire::Result<Mount, std::string> mount = parse_mount(text);
        if (!mount) {
            return wire::failure(mount.error());
        }
        // Both letters are capitals by now, so f=/a and F=/b count as the same drive.
        for (const Mount& before : options.mounts) {
            if (before.drive == mount->drive) {
                return refused("--mount",
                               "drive " + std::string(1, mount->drive) + ": is mounted twice");
            }
        }
        options.mounts.push_back(*mount);
    }
    return {};
}

wire::Result<void, std::string> read_mailbox(const ShrwatchArguments& arguments,
                                             RunOptions& options) {
    const CLI::App* command = arguments.common.command;
    launcher::LaunchSettings& launch = options.launch;
    if (given(command, "--mailbox")) {
        std::string path;
        try {
            path = tool::cp437_argument(arguments.mailbox, "--mailbox");
        } catch (const center::CenterError& refused_text) {
            // cp437_argument was handed the option's name itself, so its message is passed on
            // without the prefix that refused() would add.
            return wire::failure(refused_text.what());
        }
        if (const auto set = launcher::set_mailbox_path(launch, path); !set) {
            return refused("--mailbox", set.error());
        }
    }
    if (given(command, "--mailbox-bytes")) {
        wire::Result<MailboxBytes, std::string> bytes =
            parse_mailbox_bytes(arguments.mailbox_bytes);
        if (!bytes) {
            return refused("--mailbox-bytes", bytes.error());
        }
        // The raw bytes bypass set_mailbox_path and its checks, and are stored in the field
        // exactly as typed.
        std::copy(bytes->begin(), bytes->end(), launch.mailbox_path.begin());
    }
    return {};
}

} // namespace

void add_shrwatch_options(CLI::App& command, ShrwatchArguments& arguments) {
    // Each --mount takes one value; without allow_extra_args(false) the vector option would also
    // swallow the words that follow it.
    command
        .add_option("--mount", arguments.mounts,
                    "L=DIR: the host folder DIR as drive L: (repeatable); without any, a "
                    "temporary mailbox tree is mounted as the mailbox's drive")
        ->type_name("L=DIR")
        ->allow_extra_args(false);
    CLI::Option* mailbox =
        command
            .add_option("--mailbox", arguments.mailbox,
                        "mailbox path in the launch block, exactly 23 characters "
                        "(default F:\\MAILBOX\\USER0001.MBX)")
            ->type_name("PATH");
    // The exclusion makes CLI11 reject both mailbox options together, so read_mailbox need not
    // decide which of them wins.
    command
        .add_option("--mailbox-bytes", arguments.mailbox_bytes,
                    "the launch block's 24-byte mailbox path field as 48 hex digits")
        ->type_name("HEX")
        ->excludes(mailbox);
    add_common_options(command, arguments.common);
}

wire::Result<RunOptions, std::string> shrwatch_run_options(const ShrwatchArguments& arguments) {
    // The defaults come first, since a reader leaves the field of an option that was not given as
    // it finds it.
    RunOptions options = default_run_options(WatcherKind::shrwatch);
    wire::Result<void, std::string> read = read_mounts(arguments, options);
    if (read)
        read = read_mailbox(arguments, options);
    if (read)
        read = read_common_options(arguments.common, options);
    if (!read) {
        return wire::failure(read.error());
    }
    return options;
}

void add_demo_options(CLI::App& command, DemoArguments& arguments) {
    // demo_run_options needs this pointer after parsing; while it is null, given() answers no for
    // every option.
    arguments.command = &command;
    command.add_flag("--headless", arguments.headless,
                     "no live screen: print the account and the top row's frames");
    add_sound_option(command, arguments.sound);
    add_pacing_and_trace_options(command, arguments.speed, arguments.trace, arguments.trace_dos);
    command.add_option("--wav", arguments.wav, "write the speaker to FILE as WAV")
        ->type_name("FILE");
}

wire::Result<RunOptions, std::string> demo_run_options(const DemoArguments& arguments,
                                                       WatcherKind watcher) {
    RunOptions options = default_run_options(watcher);
    options.sound = arguments.sound;
    // read_running goes before read_trace because it settles options.interactive, which decides
    // whether a trace to "-" is acceptable.
    wire::Result<void, std::string> read =
        read_running(arguments.command, arguments.headless, arguments.speed, options);
    if (read)
        read = read_trace(arguments.command, arguments.trace, arguments.trace_dos, options);
    if (!read) {
        return wire::failure(read.error());
    }
    if (given(arguments.command, "--wav")) {
        options.wav = arguments.wav;
    }
    return options;
}

} // namespace rizor
