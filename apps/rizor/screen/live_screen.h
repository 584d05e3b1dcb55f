// The live screen of an interactive run: the virtual PC's text screen drawn in the terminal as
// it changes, in its colours, with a status line (virtual time, the resident copy's flags,
// whether it is resident, and the latest thing that happened) and keys that act on the run.
// It is driven from the timer tick; drawing and key polling follow the host's clock, so that a
// fast run does not spend its time redrawing.
#pragma once

#include "apps/rizor/screen/terminal.h"
#include "apps/rizor/session/session.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace rizor {

struct LiveKey {
    int key = 0; // as Terminal::poll_key() returns it
    std::string label;
    // Runs inside a timer tick; may throw RunInterrupted to end the run.
    std::function<void()> act;
};

class LiveScreen {
public:
    // Takes over the terminal; throws SetupError when it cannot.
    LiveScreen(Session& session, std::vector<LiveKey> keys);

    // Whether the PC's screen differs from the picture drawn last: something new to show.
    bool screen_changed() const;
    // The host has caught up with virtual time: polls the keys and redraws when the picture
    // or the status line changed. Throws RunInterrupted when the user quits.
    void on_wake();
    // Waits until `until`, or until a key is typed.
    void wait(std::chrono::steady_clock::time_point until) const { terminal_.wait_for_key(until); }
    // Draws now; `status` replaces the status line's latest-event part when given.
    void draw(const std::string& status = "");
    // The terminal's bell, for tones when the host has no audio player.
    void bell() const { terminal_.bell(); }
    // Shown in the status line for a few seconds instead of the latest event: a key's answer.
    // Answers said close together are shown together, the latest last.
    void say(std::string message);
    // Something has been said that is not drawn yet: to be drawn at once, not when the host
    // catches up with virtual time (while idle, virtual time runs up to a second ahead).
    bool answer_waiting() const { return answer_waiting_; }

private:
    using Clock = std::chrono::steady_clock;

    std::string status_line(const std::string& latest) const;

    Session& session_;
    std::vector<LiveKey> keys_;
    Terminal terminal_;
    AttributeStyle style_;
    ScreenCells drawn_{};
    std::string drawn_status_;
    struct Saying {
        std::string text;
        Clock::time_point until;
    };
    // What is said now, or nothing.
    std::string said_now() const;

    std::vector<Saying> said_;
    bool answer_waiting_ = false;
};

} // namespace rizor
