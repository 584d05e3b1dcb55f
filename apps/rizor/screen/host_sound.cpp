/*
 * Turns the speaker's state at each tick into sound on the host. The constructor looks for a
 * player and makes a temporary folder; without either, player_ is empty and each tone rings the
 * bell. A tone that starts gets a WAV file, written once per divisor and kept for reuse, and a
 * player process is started on it without waiting for it to end. Finished processes are collected
 * on later ticks, the rest in the destructor.
 */
#include "apps/rizor/screen/host_sound.h"

#include "apps/rizor/screen/wav.h"
#include "machine/pit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

namespace rizor {

namespace {

// A watcher's tone lasts two ticks; a little less, so that three in a row stay apart.
constexpr double TONE_SECONDS = 0.11;

std::string find_player() {
    const char* path = std::getenv("PATH");
    // The player's order counts before the folder's: an aplay anywhere in PATH wins over a paplay
    // in an earlier folder.
    for (const char* player : {"aplay", "paplay"}) {
        std::istringstream each(path != nullptr ? path : "");
        for (std::string folder; std::getline(each, folder, ':');) {
            const std::string candidate = folder + "/" + player;
            if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
    }
    return "";
}

} // namespace

HostSound::HostSound(std::function<void()> bell) : bell_(std::move(bell)), player_(find_player()) {
    if (!player_.empty()) {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "rizor-sound-XXXXXX").string();
        // mkdtemp() writes the final name over the X's in place. When it fails player_ is cleared,
        // so a non-empty player_ means that folder_ is set.
        if (!error && ::mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
        } else {
            player_.clear();
        }
    }
}

HostSound::~HostSound() {
    // Players may still be reading their files, so they are waited for before the folder is
    // removed.
    for (pid_t child : playing_) {
        ::waitpid(child, nullptr, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void HostSound::on_tick(bool sounding, std::uint16_t divisor) {
    reap();
    // The watcher's tones follow one another without a pause: a new divisor is a new tone.
    if (sounding && (!was_sounding_ || divisor != last_divisor_)) {
        play(divisor);
    }
    was_sounding_ = sounding;
    last_divisor_ = divisor;
}

std::filesystem::path HostSound::tone_file(std::uint16_t divisor) {
    if (const auto known = files_.find(divisor); known != files_.end()) {
        return known->second;
    }
    const std::filesystem::path file = folder_ / ("tone-" + std::to_string(divisor) + ".wav");
    const auto end = static_cast<std::uint64_t>(TONE_SECONDS * machine::PIT_INPUT_HZ);
    machine::Tone tone;
    tone.divisor = divisor;
    tone.hz = machine::Pit::hz_of(divisor);
    tone.start = machine::Moment{0, 0};
    tone.end = machine::Moment{end, 0};
    // A failed write is not remembered, so the next tone with this divisor tries again; the empty
    // path makes play() ring the bell.
    if (!write_speaker_wav(file, {tone}, end)) {
        return {};
    }
    files_[divisor] = file;
    return file;
}

void HostSound::play(std::uint16_t divisor) {
    const std::filesystem::path file = player_.empty() ? "" : tone_file(divisor);
    if (file.empty()) {
        bell_();
        return;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string player = player_;
    std::string quiet_flag = "-q";
    std::string path = file.string();
    char* arguments[] = {player.data(), quiet_flag.data(), path.data(), nullptr};
    // paplay is started without the -q: the path moves up and the null that ends the list follows
    // it.
    if (player_.ends_with("paplay")) {
        arguments[1] = path.data();
        arguments[2] = nullptr;
    }
    pid_t child = 0;
    if (posix_spawn(&child, player_.c_str(), &quiet, nullptr, arguments, environ) == 0) {
        playing_.push_back(child);
    } else {
        bell_();
    }
    posix_spawn_file_actions_destroy(&quiet);
}

void HostSound::reap() {
    // With WNOHANG, 0 means the child is still running and stays listed; its pid (it ended) or -1
    // (nothing to wait for) drops it.
    std::erase_if(playing_, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
}

} // namespace rizor
