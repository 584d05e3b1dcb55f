#include "apps/rizor/session/run_account.h"

#include "apps/rizor/session/virtual_time.h"
#include "machine/bios_data_area.h"
#include "machine/machine.h"
#include "resident/tones.h"

#include <algorithm>

namespace rizor {

namespace {

constexpr std::string_view MAIL_PREFIX = "* * * ";
constexpr std::string_view MAIL_SUFFIX = " has sent you new mail * * *";
constexpr std::string_view NOTICE_PREFIX = "New User Notice: ";

using Json = nlohmann::json;

std::string quoted(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Appends to `text` what `window` shows beyond it: the window starts somewhere inside what is
// known (a scroll-out frame) or right at its start (a scroll-in frame), so the longest end of
// `text` that `window` begins with is where they meet.
void merge_window(std::string& text, const std::string& window) {
    for (std::size_t overlap = std::min(text.size(), window.size()); overlap > 0; --overlap) {
        if (text.compare(text.size() - overlap, overlap, window, 0, overlap) == 0) {
            text += window.substr(overlap);
            return;
        }
    }
    text += window;
}

BannerKind kind_of(const std::string& text) {
    if (text.starts_with(MAIL_PREFIX) && text.ends_with(MAIL_SUFFIX)) {
        return BannerKind::mail;
    }
    if (text.starts_with(NOTICE_PREFIX)) {
        return BannerKind::user_notice;
    }
    return BannerKind::message;
}

std::string banner_line(const std::string& text) {
    switch (kind_of(text)) {
    case BannerKind::mail: {
        const std::string sender =
            text.substr(MAIL_PREFIX.size(), text.size() - MAIL_PREFIX.size() - MAIL_SUFFIX.size());
        return "mail from " + sender + " announced: " + text;
    }
    case BannerKind::user_notice:
        return "new-user notice announced: " + text;
    case BannerKind::message:
        break;
    }
    return "message shown: " + text;
}

double tick_ms(std::uint64_t tick) {
    return static_cast<double>(tick * machine::Machine::TICK_CYCLES) * 1000.0 /
           machine::PIT_INPUT_HZ;
}

int number_or(const Json& event, const char* key, int otherwise) {
    return event.contains(key) && event[key].is_number_integer() ? event[key].get<int>()
                                                                 : otherwise;
}

std::string string_or(const Json& event, const char* key, const std::string& otherwise = "") {
    return event.contains(key) && event[key].is_string() ? event[key].get<std::string>()
                                                         : otherwise;
}

} // namespace

RunAccount::RunAccount(std::string watcher, TopRow own_row)
    : watcher_(std::move(watcher)), own_row_(std::move(own_row)) {}

void RunAccount::add(double t_ms, std::string text) {
    latest_ = text;
    entries_.push_back(Entry{t_ms, std::move(text), false});
}

void RunAccount::note(double t_ms, std::string text) {
    add(t_ms, std::move(text));
}

int RunAccount::restored_banners(BannerKind kind) const {
    return restored_counts_[static_cast<int>(kind)];
}

void RunAccount::on_event(const Json& event) {
    const std::string ev = string_or(event, "ev");
    const double t_ms = event.value("t_ms", 0.0);
    if (ev == "console") {
        add(t_ms, "console: " + quoted(string_or(event, "text")));
    } else if (ev == "exit") {
        on_exit(event, t_ms);
    } else if (ev == "exec" && number_or(event, "error", 0) != 0) {
        add(t_ms, "could not start " + string_or(event, "program") + ": DOS error " +
                      std::to_string(number_or(event, "error", 0)));
    } else if (ev == "dos") {
        on_dos_call(event, t_ms);
    } else if (ev == "row") {
        on_row(event, t_ms);
    } else if (ev == "tone") {
        on_tone(event);
    } else if (ev == "unload") {
        const int result = number_or(event, "result", -1);
        const std::string program = string_or(event, "program", watcher_);
        add(t_ms, "unload: result " + std::to_string(result) +
                      (result == 0 ? ", " + program + " gave its vectors back and was removed"
                                   : ", " + program + " stays in memory"));
        if (result == 0 && program == watcher_) {
            resident_ = false;
        }
    } else if (ev == "script") {
        std::string text = "script line " + std::to_string(number_or(event, "line", 0)) + ": " +
                           string_or(event, "text", string_or(event, "action"));
        if (event.contains("error")) {
            text += " (not done: " + string_or(event, "error") + ")";
        }
        add(t_ms, std::move(text));
    } else if (ev == "session") {
        on_session(event, t_ms);
    } else if (ev == "fault") {
        add(t_ms, "fault: " + string_or(event, "what"));
    } else if (ev == "break") {
        add(t_ms, "Ctrl-Break reached " + string_or(event, "program"));
    } else if (ev == "abort") {
        add(t_ms, string_or(event, "program") + " was aborted after a critical error");
    }
}

void RunAccount::on_exit(const Json& event, double t_ms) {
    const std::string program = string_or(event, "program");
    if (event.value("resident", false)) {
        add(t_ms, program + " resident (" + std::to_string(number_or(event, "paragraphs", 0)) +
                      " paragraphs)");
        resident_ = resident_ || program == watcher_;
        return;
    }
    std::string text = program + " ended with exit code " +
                       std::to_string(number_or(event, "code", 0)) + ", not resident";
    // The watcher's start-up said no: what it showed says why (the banner may be switched off).
    if (program == watcher_ && !poll_read_ && !last_poll_failed_) {
        text += start_up_message_.empty() ? ": it refused to start"
                                          : ": it refused to start: " + start_up_message_;
    }
    add(t_ms, std::move(text));
}

// A poll is the watcher's DOS calls from one of its worker runs, which ends as it makes the
// interrupted program's PSP current again (function 50h made while its own is current).
void RunAccount::on_dos_call(const Json& event, double t_ms) {
    if (!resident_ || string_or(event, "program") != watcher_) {
        return;
    }
    const std::string function = string_or(event, "fn");
    if (function == "50") {
        const PollSoFar poll = poll_;
        poll_ = PollSoFar{};
        if (poll.opens > 0) {
            last_poll_failed_ = poll.failed;
            poll_read_ = poll_read_ || !poll.failed;
        }
        if (!poll.failed && poll.opens > 0 && !first_poll_recorded_) {
            first_poll_recorded_ = true;
            add(t_ms, "first poll recorded the mailbox");
            if (milestones_) {
                milestones_(Milestone::first_poll_recorded, BannerKind::message);
            }
        }
        return;
    }
    if (function == "3D") {
        ++poll_.opens;
    }
    if (!event.value("carry", false) || poll_.failed) {
        return;
    }
    // Told when it happens: what the poll then shows (the error banner) comes after it.
    poll_.failed = true;
    const int error = number_or(event, "error", 0);
    std::string failure = "poll failed: DOS error " + std::to_string(error);
    failure += function == "3D" ? " opening " + string_or(event, "path")
                                : " in function " + function + "h";
    if (event.contains("critical_error")) {
        failure += ", after a critical error";
    }
    const std::string path = string_or(event, "path");
    if (!path.empty() && path.size() > 1 && path[1] == ':' &&
        mounted_drives_.find(static_cast<char>(path[0] & ~0x20)) == std::string::npos) {
        failure += std::string(" (drive ") + path[0] + ": is not mounted)";
    }
    add(t_ms, std::move(failure));
}

// TLKWATCH's first poll that got the server's newest ids only records them, as SHRWATCH's
// first poll records the mailbox.
void RunAccount::on_session(const Json& event, double t_ms) {
    on_foreign_packets(event, t_ms);
    if (first_poll_recorded_ || !event.contains("flags") || !event["flags"].is_array()) {
        return;
    }
    for (const Json& flag : event["flags"]) {
        if (flag == "baseline_taken") {
            first_poll_recorded_ = true;
            add(t_ms, "first poll recorded the mail center's newest ids");
            if (milestones_) {
                milestones_(Milestone::first_poll_recorded, BannerKind::message);
            }
            return;
        }
    }
}

// Packets that another node sent as the mail center's: the first is told when it comes, the
// total at the end, so that a flood of them does not bury the rest of the account.
void RunAccount::on_foreign_packets(const Json& event, double t_ms) {
    if (!event.contains("foreign_packets") || !event["foreign_packets"].is_number_unsigned()) {
        return;
    }
    const auto count = event["foreign_packets"].get<std::uint64_t>();
    if (count > foreign_packets_ && foreign_packets_ == 0) {
        add(t_ms, "a mail-center packet from another node than the server was dropped");
    }
    foreign_packets_ = std::max(foreign_packets_, count);
}

void RunAccount::on_row(const Json& event, double t_ms) {
    const std::optional<TopRow> frame = top_row_from_event(event);
    if (!frame) {
        return;
    }
    const bool own = *frame == own_row_;
    last_row_tick_ = event.value("tick", std::uint64_t{0});
    if (!in_banner_ && own) {
        return;
    }
    if (!in_banner_) {
        in_banner_ = true;
        banner_entry_ = entries_.size();
        banner_start_ms_ = t_ms;
        banner_start_tick_ = event.value("tick", std::uint64_t{0});
        banner_text_.clear();
        last_window_.clear();
        latest_ = "banner under way";
    }
    if (keep_frames_) {
        entries_.push_back(Entry{t_ms, row_text(*frame), true});
    }
    if (own) {
        end_banner(t_ms, true);
        return;
    }
    const std::string window = banner_window(*frame, own_row_);
    // A repeated window adds nothing; merging it again could only add it twice.
    if (window != last_window_) {
        merge_window(banner_text_, window);
        last_window_ = window;
    }
}

// The problem banner after polls whose DOS calls all went through: what they read was wrong.
// Before any poll, a message is the start-up's refusal, told with the program's end.
std::string RunAccount::damaged_reason(BannerKind kind) const {
    if (kind != BannerKind::message || watcher_ != "SHRWATCH" || last_poll_failed_) {
        return "";
    }
    if (!poll_read_) {
        return resident_ ? "" : " (at start-up, before any poll)";
    }
    return " (every DOS call of the poll went through: the mailbox files are damaged)";
}

// A banner's delays end at LAST_DEADLINE at the latest, and at once in the last ticks before
// midnight: one under way then runs short, its frames going by faster than they are drawn.
bool RunAccount::cut_by_midnight(std::uint64_t start_tick, std::uint64_t end_tick) const {
    if (!boot_tick_count_) {
        return false;
    }
    const std::uint64_t start_of_day =
        (*boot_tick_count_ + start_tick) % machine::bda::TICKS_PER_DAY;
    return start_of_day + (end_tick - start_tick) >= resident::LAST_DEADLINE;
}

void RunAccount::end_banner(double t_ms, bool restored) {
    in_banner_ = false;
    const std::string text = trimmed(banner_text_);
    const BannerKind kind = kind_of(text);
    const bool midnight = cut_by_midnight(banner_start_tick_, last_row_tick_);
    std::string line = banner_line(text);
    if (midnight) {
        const std::string why =
            "its delays ended at the last deadline before midnight, " +
            std::to_string(machine::bda::TICKS_PER_DAY - resident::LAST_DEADLINE) +
            " ticks before it, so frames went by unseen";
        // Its text, pieced together from the frames seen, may not read as the banner it was.
        line = kind == BannerKind::message ? "banner ran short (" + why + "): " + text
                                           : line + " (ran short: " + why + ")";
    } else {
        line += damaged_reason(kind);
    }
    if (restored && kind == BannerKind::message && !resident_ && !poll_read_) {
        start_up_message_ = text;
    }
    // A banner cut short cannot be told by its text: only part of it was seen.
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(banner_entry_),
                    Entry{banner_start_ms_,
                          restored ? line : "banner, cut short by the end of the run: " + text,
                          false});
    if (tones_open_ && tone_entry_ >= banner_entry_) {
        ++tone_entry_; // moved down by the line just put before it
    }
    if (!restored) {
        return;
    }
    add(t_ms, "row restored");
    ++restored_counts_[static_cast<int>(kind)];
    if (milestones_) {
        milestones_(Milestone::banner_ended, kind);
    }
}

// Tones that follow each other within a tick sound as one signal, told on one line.
void RunAccount::on_tone(const Json& event) {
    const auto start_tick = event.value("start_tick", std::uint64_t{0});
    const auto end_tick = event.value("end_tick", std::uint64_t{0});
    const std::string hz = std::to_string(number_or(event, "hz", 0));
    if (tones_open_ && start_tick <= last_tone_end_tick_ + 1) {
        tone_list_ += ", " + hz;
    } else {
        tones_open_ = true;
        tone_list_ = hz;
        tone_entry_ = entries_.size();
        entries_.push_back(Entry{tick_ms(start_tick), "", false});
    }
    last_tone_end_tick_ = end_tick;
    entries_[tone_entry_].text = "tones " + tone_list_ + " Hz";
    latest_ = entries_[tone_entry_].text;
}

void RunAccount::finish(double t_ms) {
    if (in_banner_) {
        end_banner(t_ms, false);
    }
    if (foreign_packets_ > 1) {
        add(t_ms, std::to_string(foreign_packets_) +
                      " mail-center packets from other nodes than the server were dropped in all");
    }
}

std::vector<std::string> RunAccount::lines() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        out.push_back(format_virtual_time(entry.t_ms) + (entry.frame ? " |" : " ") + entry.text +
                      (entry.frame ? "|" : ""));
    }
    return out;
}

} // namespace rizor
