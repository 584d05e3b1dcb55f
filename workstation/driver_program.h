// LTDRIVER as the workstation's AppleTalk driver: a 16550A on COM1, the serial link's far end
// bridging it to the workstation's network link (the in-process segment or LocalTalk over
// UDP), and LTDRIVER started from DOS on it at boot as a user's AUTOEXEC.BAT would, before any
// program that uses it. The far end's first no-ops and bitmap come once the driver has had
// time to open its port, as a bridge started after the PC would send them.
#pragma once

#include "atalk/link.h"
#include "atalk_card/serial_in_pc.h"
#include "dos/dos.h"
#include "machine/machine.h"
#include "machine/uart.h"

#include <cstdint>
#include <memory>

namespace workstation {

class DriverProgram {
public:
    // Starts LTDRIVER at `vector`; it has stayed resident (or said why not) when this returns.
    DriverProgram(machine::Machine& machine, dos::Dos& dos, atalk::Link& network,
                  std::uint8_t vector);
    ~DriverProgram();
    DriverProgram(const DriverProgram&) = delete;
    DriverProgram& operator=(const DriverProgram&) = delete;

    const dos::ExecResult& start() const { return start_; }
    bool resident() const { return start_.resident; }
    std::uint16_t psp() const { return start_.psp_segment; }
    // The node id the driver owns, as its status block tells it (0: none yet).
    std::uint8_t node() const;
    machine::Uart& uart() { return *uart_; }
    atalk_card::SerialLinkInPc& far_end() { return *far_end_; }

private:
    machine::Machine& machine_;
    std::unique_ptr<machine::Uart> uart_;
    std::unique_ptr<atalk_card::SerialLinkInPc> far_end_;
    dos::ExecResult start_;
};

} // namespace workstation
