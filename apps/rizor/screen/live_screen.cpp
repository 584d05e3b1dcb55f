/*
 * Joins the session to the terminal. on_wake() takes the typed keys, runs their actions, then
 * compares the PC's screen and a newly built status line with what draw() last recorded in drawn_
 * and drawn_status_, and draws only on a difference. Answers given through say() are kept in said_
 * and, until they expire, take the place of the account's latest event.
 */
#include "apps/rizor/screen/live_screen.h"

#include "apps/rizor/screen/shown_screen.h"
#include "apps/rizor/screen/status_fit.h"
#include "apps/rizor/session/mail_system_actions.h"
#include "apps/rizor/session/run_interrupted.h"
#include "apps/rizor/session/setup_error.h"
#include "apps/rizor/session/virtual_time.h"
#include "machine/hex.h"
#include "resident/launch_block.h"

#include <stdexcept>

namespace rizor {

namespace {

constexpr std::chrono::seconds SAYING_LASTS{4};

std::vector<KeyBinding> bindings_of(const std::vector<LiveKey>& keys) {
    std::vector<KeyBinding> bindings;
    for (const LiveKey& key : keys) {
        bindings.push_back(KeyBinding{key.key, key.label});
    }
    return bindings;
}

Terminal open_terminal(const std::vector<LiveKey>& keys) {
    try {
        return Terminal(bindings_of(keys));
    } catch (const std::runtime_error& error) {
        throw SetupError(error.what());
    }
}

std::string flags_text(std::uint8_t flags) {
    // A clear bit leaves a dash in its place: with only FLAG_BEEP set the brackets read [- beep
    // -].
    std::string text = "flags " + machine::hex2(flags) + " [";
    text += (flags & resident::FLAG_ACTIVE) != 0 ? "active" : "-";
    text += (flags & resident::FLAG_BEEP) != 0 ? " beep" : " -";
    text += (flags & resident::FLAG_BANNER) != 0 ? " banner" : " -";
    return text + "]";
}

} // namespace

// keys_ is declared before terminal_, so it is already filled when open_terminal() reads it; the
// parameter has been moved from by then.
LiveScreen::LiveScreen(Session& session, std::vector<LiveKey> keys)
    : session_(session), keys_(std::move(keys)), terminal_(open_terminal(keys_)),
      style_(session.ws().pc().video().adapter() == machine::Adapter::mda
                 ? AttributeStyle::monochrome
                 : AttributeStyle::colour) {}

std::string LiveScreen::status_line(const std::string& latest) const {
    Session& session = session_;
    const std::optional<std::uint8_t> flags = resident_flags(session);
    const std::string time = format_virtual_time(session.now_ms()) + "  ";
    const std::string resident = std::string(session_.watcher_name()) + " resident";
    StatusParts parts;
    parts.full_head = time + (flags ? flags_text(*flags) + "  " + resident
                                    : std::string(session_.watcher_name()) + " not resident");
    parts.short_head = time + (flags ? "flags " + machine::hex2(*flags) + "  " + resident
                                     : std::string(session_.watcher_name()) + " not resident");
    parts.latest = latest;
    return fit_status_line(parts, terminal_.columns());
}

std::string LiveScreen::said_now() const {
    const auto now = Clock::now();
    std::string text;
    for (const Saying& saying : said_) {
        // Each saying has its own end: one said at 0 s and another at 3 s show as "first; second"
        // until 4 s, then the second alone until 7 s.
        if (now < saying.until) {
            text += (text.empty() ? "" : "; ") + saying.text;
        }
    }
    return text;
}

void LiveScreen::draw(const std::string& status) {
    // The text passed in comes first, then answers still running, then the account's latest event.
    std::string latest = status;
    if (latest.empty()) {
        latest = said_now();
    }
    if (latest.empty()) {
        latest = session_.account().latest();
    }
    drawn_ = session_.ws().pc().video().screen_cells();
    drawn_status_ = status_line(latest);
    answer_waiting_ = false;
    // Changes are looked for in the page as it lies in memory; it is drawn as wide as the mode.
    terminal_.draw(as_shown(drawn_, session_.ws().pc().video().shown_columns()), style_,
                   drawn_status_);
}

bool LiveScreen::screen_changed() const {
    return !session_.ws().pc().video().shows(drawn_);
}

void LiveScreen::say(std::string message) {
    const auto now = Clock::now();
    // said_now() only skips expired answers; they are removed here, so that old ones do not pile
    // up.
    std::erase_if(said_, [now](const Saying& saying) { return now >= saying.until; });
    said_.push_back({std::move(message), now + SAYING_LASTS});
    answer_waiting_ = true;
}

void LiveScreen::on_wake() {
    // The waiting keys are handled before the quit request is looked at, so a key's action still
    // runs when a quit comes in the same wake.
    while (const std::optional<int> key = terminal_.poll_key()) {
        for (const LiveKey& binding : keys_) {
            if (binding.key == *key) {
                binding.act();
            }
        }
    }
    if (terminal_.quit_requested()) {
        throw RunInterrupted{true};
    }
    const std::string said = said_now();
    const std::string latest = said.empty() ? session_.account().latest() : said;
    // The status line holds the virtual time, so a moved clock is enough for a redraw on an
    // unchanged screen.
    if (screen_changed() || status_line(latest) != drawn_status_) {
        draw();
    }
    // Drawn, or the status line shows it already (a line cut to the width may not change).
    answer_waiting_ = false;
}

} // namespace rizor
