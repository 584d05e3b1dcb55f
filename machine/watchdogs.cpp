#include "machine/watchdogs.h"

#include "machine/halt.h"
#include "machine/hex.h"

#include <string>

namespace machine {

namespace {

// The port that POST writes its progress codes to and code reads or writes for an I/O delay.
constexpr std::uint16_t DELAY_PORT = 0x80;

} // namespace

void Watchdogs::hopeless_wait(bool interrupts_enabled, std::uint8_t in_service) {
    if (!interrupts_enabled) {
        faults_.report("waiting with interrupts disabled for memory that cannot change");
        throw MachineHalt("hung with interrupts disabled");
    }
    std::string blocked;
    for (int irq = 0; irq < 8; ++irq)
        if ((in_service & (1u << irq)) != 0) {
            blocked = " (IRQ" + std::to_string(irq) + " is still in service)";
            break;
        }
    faults_.report("waiting for memory that cannot change: interrupts are enabled but no "
                   "interrupt can be delivered" +
                   blocked);
    throw MachineHalt("hung waiting for an interrupt that cannot come");
}

void Watchdogs::halt_still_code() {
    faults_.report("code ran " + std::to_string(STILL_ACCESS_LIMIT) +
                   " accesses without virtual time advancing");
    throw MachineHalt("code ran without virtual time advancing");
}

void Watchdogs::report_interrupts_off() {
    interrupts_off_reported_ = true;
    faults_.report("interrupts disabled for longer than a tick");
}

void Watchdogs::watch_unanswered_read(std::uint16_t port, const void* site, std::uint64_t now) {
    if (port == DELAY_PORT)
        return; // read to spend time, not for an answer
    if (port != unanswered_port_ || site != unanswered_site_) {
        unanswered_port_ = port;
        unanswered_site_ = site;
        unanswered_since_ = now;
        unanswered_reads_ = 0;
        return;
    }
    ++unanswered_reads_;
    const std::uint64_t elapsed = now - unanswered_since_;
    // A loop that does little but read the port: code that reads it once in a while from the
    // same place (before each character it writes) is no such loop.
    if (elapsed <= UNANSWERED_POLL_LIMIT_CYCLES ||
        unanswered_reads_ < elapsed / UNANSWERED_POLL_CYCLES_PER_READ)
        return;
    unanswered_port_ = NO_PORT;
    faults_.report("port " + hex4(port) +
                   " read in a loop for longer than a second, but no device answers it");
    throw MachineHalt("polling a port that no device answers");
}

} // namespace machine
