// The launcher stand-in: it starts a watcher with a launch block as DOS would start any program,
// and later finds the resident copy, changes its flags and seen ids, and unloads it.
#pragma once

#include "dos/dos.h"
#include "launcher/launch_settings.h"
#include "machine/machine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

struct StartReport {
    std::uint16_t error = 0; // DOS's, when the program could not be started at all
    std::string console;     // what the program printed, code page 437 bytes
    std::uint8_t exit_code = 0;
    bool resident = false;
    std::uint16_t paragraphs = 0;
    std::uint16_t psp = 0;
};

// A resident watcher found in DOS's memory chain (resident/resident_copy.h).
struct ResidentCopy {
    std::uint16_t psp = 0;
    std::uint16_t paragraphs = 0; // of the block that holds the PSP
};

struct UnloadReport {
    bool found = false;       // a resident copy stood at that PSP
    std::uint16_t result = 0; // what the unload routine returned
    bool freed = false;       // its memory was given back
};

class Launcher {
public:
    Launcher(machine::Machine& machine, dos::Dos& dos) : machine_(machine), dos_(dos) {}

    StartReport start(const pc::ProgramImage& image, const LaunchSettings& settings);

    // Found as the other programs of the mail system find them, by reading memory from outside
    // the PC, which spends none of its virtual time.
    std::vector<ResidentCopy> resident_copies() const;
    // The resident copy that was started last, if it is still there.
    std::optional<std::uint16_t> resident_psp() const;

    void set_flags(std::uint16_t psp, std::uint8_t flags);
    std::uint8_t flags(std::uint16_t psp) const;
    void set_seen_mail_id(std::uint16_t psp, std::uint32_t id);
    void set_seen_notice_id(std::uint16_t psp, std::uint32_t id);

    // Calls the copy's unload routine by a far call; on 0 gives its memory back to DOS.
    UnloadReport unload(std::uint16_t psp);

private:
    machine::Machine& machine_;
    dos::Dos& dos_;
};

} // namespace launcher
