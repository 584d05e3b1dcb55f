// The speaker's tones through the host's audio, for the live screen with --sound: each tone
// that starts is played as a short square wave by aplay or paplay when one is installed, or as
// the terminal's bell as a last resort. Off by default: a run should not make noise unasked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace rizor {

class HostSound {
public:
    // `bell`: what sounds when no player is installed.
    explicit HostSound(std::function<void()> bell);
    ~HostSound();
    HostSound(const HostSound&) = delete;
    HostSound& operator=(const HostSound&) = delete;

    // At each tick: a tone that has started since the last tick (the speaker came on, or its
    // divisor changed) is played.
    void on_tick(bool sounding, std::uint16_t divisor);

private:
    void play(std::uint16_t divisor);
    std::filesystem::path tone_file(std::uint16_t divisor);
    void reap();

    std::function<void()> bell_;
    std::string player_; // a full path, or "" for the bell
    std::filesystem::path folder_;
    std::map<std::uint16_t, std::filesystem::path> files_;
    std::vector<pid_t> playing_;
    bool was_sounding_ = false;
    std::uint16_t last_divisor_ = 0;
};

} // namespace rizor
