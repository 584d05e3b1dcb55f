// SHRWATCH resident on a workstation whose shared drive holds one mailbox, with as many
// sibling user folders beside it as a real mail drive has (one per user), the drive's folder
// as deep in the host's tree as asked, and the display asked for: what the host-cost figures
// are measured on. Without the watcher it is the same PC idling, to take the idle ticks out of
// a figure.
#pragma once

#include "center/mailbox_store.h"
#include "launcher/launch_settings.h"
#include "shrwatch/image.h"
#include "workstation/workstation.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

constexpr const char* RIG_MAILBOX = "F:\\MAILBOX\\USER0001.MBX";
constexpr std::uint64_t POLL_PERIOD_TICKS = 1000;

struct RigShape {
    std::size_t sibling_folders = 0; // USERxxxx.MBX folders beside the mailbox's own
    std::size_t mount_depth = 1;     // folders between the temporary folder and the drive
    machine::Adapter adapter = machine::Adapter::cga; // in its usual text mode
    bool watcher = true;                              // SHRWATCH started and its first poll run
};

class QuietMailboxRig {
public:
    explicit QuietMailboxRig(const RigShape& shape) {
        std::string pattern = (std::filesystem::temp_directory_path() / "hostcost-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        top_ = pattern;
        drive_ = top_;
        for (std::size_t level = 0; level < shape.mount_depth; ++level)
            drive_ /= "level" + std::to_string(level);
        std::filesystem::create_directories(drive_);
        store_ = std::make_unique<center::MailboxStore>(drive_, RIG_MAILBOX);
        store_->create();
        store_->post_mail({"BOB", std::nullopt, ""});
        const std::filesystem::path mailbox_folder = drive_ / "MAILBOX";
        for (std::size_t i = 0; i < shape.sibling_folders; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "USER%04zX.MBX", i + 2);
            std::filesystem::create_directory(mailbox_folder / name);
        }
        workstation::WorkstationConfig config;
        config.pc.adapter = shape.adapter;
        config.mounts.emplace_back('F', drive_);
        ws_ = std::make_unique<workstation::Workstation>(config);
        ws_->machine().trace().set_keep(false);
        if (shape.watcher) {
            launcher::LaunchSettings settings;
            if (const auto set = launcher::set_mailbox_path(settings, RIG_MAILBOX); !set)
                throw std::runtime_error(set.error());
            ws_->launcher().start(shrwatch::shrwatch_image(), settings);
        }
        ws_->foreground().draw_screen();
        wait_ticks(2); // the first poll only records what it finds
    }
    ~QuietMailboxRig() {
        std::error_code ignored;
        std::filesystem::remove_all(top_, ignored);
    }
    QuietMailboxRig(const QuietMailboxRig&) = delete;
    QuietMailboxRig& operator=(const QuietMailboxRig&) = delete;

    void wait_ticks(std::uint64_t ticks) {
        ws_->foreground().run_until(ws_->machine().now() + ticks * machine::Machine::TICK_CYCLES);
    }
    void run_polls(std::uint64_t polls) { wait_ticks(polls * POLL_PERIOD_TICKS); }
    void run_ms(double ms) {
        ws_->foreground().run_until(ws_->machine().now() + machine::Machine::ms_to_cycles(ms));
    }
    workstation::Workstation& workstation() { return *ws_; }
    center::MailboxStore& store() { return *store_; }

private:
    std::filesystem::path top_;
    std::filesystem::path drive_;
    std::unique_ptr<center::MailboxStore> store_;
    std::unique_ptr<workstation::Workstation> ws_;
};

} // namespace bench
