// The mail center's log as a person reads it: one line for each session that opens, ends,
// times out or is refused, and for the name registered or removed; "answer", "ignored" and the
// other events of the packets are left out. Each line begins with its time:
//
//   <time> <what> <network>.<node>:<socket> session 0x<word>: <detail>
//   <time> <what> <detail>                       (registered, away, stopped)
//   <time> suppressed <count> <what> lines       (see below)
//
// A flood of opens would otherwise write a line or two for each: of each `what`, at most
// `lines_per_window` lines are written in a window of `window_cycles` from the first of them;
// the rest are counted, and the count is written as a "suppressed" line when the window ends
// (or at flush()), so that nothing goes untold.
#pragma once

#include "atalk/clock.h"
#include "center/packet_server/mail_center.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace center {

struct CenterLogSettings {
    std::uint32_t lines_per_window = 20;
    std::uint64_t window_cycles = 60 * atalk::CYCLES_PER_SECOND;
};

// The host's time of day in UTC as 2027-01-02T06:51:55.123Z.
std::string utc_time_text();

class CenterLog {
public:
    using Write = std::function<void(const std::string& line)>;
    using TimeText = std::function<std::string()>;

    // `write` takes each line without its line end; `time_text` gives the time it begins with.
    CenterLog(atalk::EventClock& clock, Write write, TimeText time_text = utc_time_text,
              CenterLogSettings settings = {});
    CenterLog(const CenterLog&) = delete;
    CenterLog& operator=(const CenterLog&) = delete;

    void take(const CenterEvent& event);
    // Writes the counts of the lines held back so far, at once.
    void flush();

private:
    struct Window {
        std::uint64_t started_cycles = 0;
        std::uint32_t written = 0;
        std::uint64_t suppressed = 0;
        bool flush_waiting = false;
    };

    void end_window(std::string what);
    void write_line(const std::string& text);

    atalk::EventClock& clock_;
    Write write_;
    TimeText time_text_;
    CenterLogSettings settings_;
    std::map<std::string, Window> windows_;
};

// The line of an event without its time, or "" for an event the log leaves out.
std::string log_text(const CenterEvent& event);

} // namespace center
