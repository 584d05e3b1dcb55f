/*
 * Turns the mail center's events into timed lines of text and holds back floods of one kind.
 * take() gets the line from log_text(), drops an empty one, and counts the others in the window
 * kept in windows_ under the event's `what`, so that a flood of one kind takes no lines from
 * another. A window ends through end_window(), reached from a later take(), the clock's call or
 * flush(), and is then erased.
 */
#include "center/packet_server/center_log.h"

#include "wire/hex_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace center {

std::string utc_time_text() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same `now` as the seconds, so that both parts of the text belong to one
    // moment.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// An event named in neither list gives "", so a new kind of event stays out of the log until it is
// added here.
std::string log_text(const CenterEvent& event) {
    const bool registry =
        event.what == "registered" || event.what == "away" || event.what == "stopped";
    const bool session = event.what == "session_opened" || event.what == "session_closed" ||
                         event.what == "session_timed_out" || event.what == "refused";
    if (registry)
        return event.what + " " + event.detail;
    if (!session)
        return {};
    const std::string word = "0x" + wire::hex_upper(event.session, 4);
    return event.what + " " + std::to_string(event.network) + "." + std::to_string(event.net_node) +
           ":" + std::to_string(event.socket) + " session " + word + ": " + event.detail;
}

CenterLog::CenterLog(atalk::EventClock& clock, Write write, TimeText time_text,
                     CenterLogSettings settings)
    : clock_(clock), write_(std::move(write)), time_text_(std::move(time_text)),
      settings_(settings) {}

void CenterLog::take(const CenterEvent& event) {
    const std::string text = log_text(event);
    if (text.empty())
        return;
    const std::uint64_t now = clock_.now_cycles();
    // A window that has run its full length ends before the new event is counted, so its
    // "suppressed" line comes before the new window's first line.
    if (const auto open = windows_.find(event.what);
        open != windows_.end() && now - open->second.started_cycles >= settings_.window_cycles)
        end_window(event.what);
    const auto [found, opened] = windows_.try_emplace(event.what);
    Window& window = found->second;
    if (opened)
        window.started_cycles = now;
    // With 20 lines allowed, 25 events in one window give 20 lines and then "suppressed 5 ...
    // lines".
    if (window.written < settings_.lines_per_window) {
        ++window.written;
        write_line(text);
        return;
    }
    ++window.suppressed;
    if (!window.flush_waiting) {
        // The count is told when the window ends, even if nothing more comes.
        window.flush_waiting = true;
        clock_.schedule(window.started_cycles + settings_.window_cycles,
                        [this, what = event.what, started = window.started_cycles] {
                            // The window may have ended and a later one opened under the same
                            // name; the differing start tells them apart.
                            const auto still = windows_.find(what);
                            if (still != windows_.end() && still->second.started_cycles == started)
                                end_window(what);
                        });
    }
}

void CenterLog::flush() {
    while (!windows_.empty())
        end_window(windows_.begin()->first);
}

// `what` is taken by value because flush() passes the key inside the map, which the erase destroys
// before the line is made.
void CenterLog::end_window(std::string what) {
    const auto window = windows_.find(what);
    if (window == windows_.end())
        return;
    const std::uint64_t suppressed = window->second.suppressed;
    windows_.erase(window);
    if (suppressed > 0)
        write_line("suppressed " + std::to_string(suppressed) + " " + what + " lines");
}

void CenterLog::write_line(const std::string& text) {
    write_(time_text_() + " " + text);
}

} // namespace center
