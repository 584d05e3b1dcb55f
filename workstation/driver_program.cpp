/*
 * Puts LTDRIVER on an emulated COM1 and starts it through DOS with a command tail built here. The
 * serial link's far end stays disconnected until an event on the machine's clock reconnects it.
 * Afterwards the node id is read straight out of the resident program's memory.
 */
#include "workstation/driver_program.h"

#include "ltdriver/status_block.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace workstation {

namespace {

// Half a second: the driver has opened its port by then.
constexpr std::uint64_t FAR_END_AFTER_CYCLES = machine::PIT_INPUT_HZ / 2;
constexpr std::size_t TAIL_BYTES = 128;

} // namespace

DriverProgram::DriverProgram(machine::Machine& machine, dos::Dos& dos, atalk::Link& network,
                             std::uint8_t vector)
    : machine_(machine),
      uart_(std::make_unique<machine::Uart>(machine, machine::COM1, machine::UartModel::ns16550a)),
      far_end_(std::make_unique<atalk_card::SerialLinkInPc>(*uart_, network)) {
    // What the bridge sent before the driver listened is lost, as on a PC: it sends again.
    far_end_->disconnect();
    // Scheduled before exec, so the half second counts from before the driver starts. The callback
    // uses this object, which must still exist when it fires.
    machine.schedule(machine.now() + FAR_END_AFTER_CYCLES, [this] { far_end_->reconnect(); });
    char arguments[32];
    std::snprintf(arguments, sizeof arguments, " /COM:1 /INT:0x%02X", vector);
    std::uint8_t tail[TAIL_BYTES] = {};
    const std::size_t length = std::strlen(arguments);
    // The count leaves out the closing carriage return: for vector 0x60 the text is 17 bytes, at 1
    // to 17, with the return at 18.
    tail[0] = static_cast<std::uint8_t>(length);
    std::memcpy(tail + 1, arguments, length);
    tail[1 + length] = '\r';
    start_ = dos.exec(ltdriver::ltdriver_image(), tail);
}

DriverProgram::~DriverProgram() = default;

std::uint8_t DriverProgram::node() const {
    if (!start_.resident)
        return 0;
    const auto data_segment =
        static_cast<std::uint16_t>(start_.psp_segment + ltdriver::DATA_PARAGRAPHS_AFTER_PSP);
    const pc::FarAddress state{data_segment,
                               offsetof(ltdriver::ProgramData, driver.link.node_state)};
    // The node byte counts only in the owned state; any other state reads as 0.
    if (machine_.memory().read8(state) != static_cast<std::uint8_t>(ltdriver::NodeState::owned))
        return 0;
    return machine_.memory().read8(
        pc::FarAddress{data_segment, offsetof(ltdriver::ProgramData, driver.link.node)});
}

} // namespace workstation
