// What happened in a run, told for a person: one line for each thing that the user of the
// virtual PC, or someone watching its mailbox drive, would notice, with its virtual time. It is
// worked out from the trace as events are emitted:
//
//   what the watcher printed, and whether it stayed resident (or refused to start, and why);
//   its first poll that read the
//   mailbox without a failed DOS call, or (TLKWATCH) the first that got the mail center's
//   newest ids ("recorded": that poll only notes what it finds); every poll in which a DOS
//   call failed; mail-center packets that TLKWATCH dropped as not the server's; tones, grouped as
//   they sound together; each banner with its text, and the moment the row was put back; script
//   lines as they ran; unloads; faults.
//
// A banner's text is put together from the top-row frames, since the screen is all the user
// sees: each frame shows a window of the text, and the windows are merged into the whole.
// The frames themselves can be kept as well, for a headless run to print.
#pragma once

#include "apps/rizor/screen/top_row.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rizor {

enum class BannerKind : std::uint8_t { mail, user_notice, message };

class RunAccount {
public:
    struct Entry {
        double t_ms = 0;
        std::string text;
        bool frame = false; // a top-row frame, `text` its 80 glyphs
    };
    enum class Milestone : std::uint8_t { first_poll_recorded, banner_ended };
    // For a run that reacts to what the watcher did (the demonstration); `kind` is meaningful
    // with banner_ended only.
    using MilestoneListener = std::function<void(Milestone, BannerKind kind)>;

    // `watcher`: the program's name as DOS knows it; `own_row`: the foreground's top row, the
    // picture the row returns to after a banner.
    RunAccount(std::string watcher, TopRow own_row);

    void set_keep_frames(bool keep) { keep_frames_ = keep; }
    // The drive letters mounted on host folders (upper case), so that a poll that fails on
    // another drive is told as such.
    void set_mounted_drives(std::string letters) { mounted_drives_ = std::move(letters); }
    void set_milestone_listener(MilestoneListener listener) { milestones_ = std::move(listener); }
    // The BIOS's count of ticks since midnight at boot, so that a banner whose delays the
    // midnight rule cut short is told as such (no delay waits past LAST_DEADLINE).
    void set_boot_tick_count(std::uint32_t ticks) { boot_tick_count_ = ticks; }

    void on_event(const nlohmann::json& event);
    // Something the run itself did (the demonstration posting a mail).
    void note(double t_ms, std::string text);
    // The end of the run: a banner still under way is told as such.
    void finish(double t_ms);

    bool banner_under_way() const { return in_banner_; }
    // Banners of that kind whose row was put back as it was.
    int restored_banners(BannerKind kind) const;
    // The text of the latest entry, for a status line.
    const std::string& latest() const { return latest_; }
    const std::vector<Entry>& entries() const { return entries_; }
    // Each entry as "HH:MM:SS.cc text"; frames as "HH:MM:SS.cc |80 glyphs|".
    std::vector<std::string> lines() const;

private:
    struct PollSoFar {
        int opens = 0;
        bool failed = false;
    };

    void add(double t_ms, std::string text);
    void on_exit(const nlohmann::json& event, double t_ms);
    void on_dos_call(const nlohmann::json& event, double t_ms);
    void on_session(const nlohmann::json& event, double t_ms);
    void on_foreign_packets(const nlohmann::json& event, double t_ms);
    void on_row(const nlohmann::json& event, double t_ms);
    void on_tone(const nlohmann::json& event);
    void end_banner(double t_ms, bool restored);
    std::string damaged_reason(BannerKind kind) const;
    bool cut_by_midnight(std::uint64_t start_tick, std::uint64_t end_tick) const;

    std::string watcher_;
    TopRow own_row_;
    bool keep_frames_ = false;
    MilestoneListener milestones_;
    std::vector<Entry> entries_;
    std::string latest_;

    bool resident_ = false;
    bool first_poll_recorded_ = false;
    std::uint64_t foreign_packets_ = 0; // the highest count TLKWATCH has published
    PollSoFar poll_;
    bool last_poll_failed_ = false; // of the latest poll that opened a file
    bool poll_read_ = false;        // a poll opened a file and all its DOS calls went through
    std::string start_up_message_;  // a message shown before the watcher went resident
    std::optional<std::uint32_t> boot_tick_count_;
    std::string mounted_drives_;

    bool in_banner_ = false;
    std::size_t banner_entry_ = 0; // where the banner's line goes: before its first frame
    double banner_start_ms_ = 0;
    std::uint64_t banner_start_tick_ = 0;
    std::uint64_t last_row_tick_ = 0;
    std::string banner_text_;
    std::string last_window_;
    int restored_counts_[3] = {0, 0, 0};

    bool tones_open_ = false;
    std::size_t tone_entry_ = 0;
    std::uint64_t last_tone_end_tick_ = 0;
    std::string tone_list_;
};

} // namespace rizor
