#include "machine/standard_ports.h"

namespace machine {

namespace {

struct PortRange {
    std::uint16_t first, last;
};

// The PC's and the AT's system board, and the adapters of the standard kinds.
constexpr PortRange STANDARD_PORTS[] = {
    {0x0000, 0x001F}, // DMA controller
    {0x0020, 0x0021}, // interrupt controller
    {0x0040, 0x0043}, // timer
    {0x0060, 0x0064}, // keyboard controller, port B
    {0x0070, 0x0071}, // AT: CMOS clock and its index (NMI mask on the PC at A0h)
    {0x0080, 0x008F}, // DMA page registers, POST codes
    {0x00A0, 0x00A1}, // AT: second interrupt controller (PC: NMI mask)
    {0x00C0, 0x00DF}, // AT: second DMA controller
    {0x00F0, 0x00FF}, // AT: coprocessor
    {0x01F0, 0x01F7}, // AT: hard disk
    {0x0200, 0x0207}, // game port
    {0x0278, 0x027F}, // LPT
    {0x02E8, 0x02EF}, // COM4
    {0x02F8, 0x02FF}, // COM2
    {0x0378, 0x037F}, // LPT
    {0x03B0, 0x03BF}, // monochrome adapter, LPT at 3BCh
    {0x03C0, 0x03CF}, // EGA and VGA
    {0x03D0, 0x03DF}, // colour adapter
    {0x03E8, 0x03EF}, // COM3
    {0x03F0, 0x03F7}, // floppy disk controller
    {0x03F8, 0x03FF}, // COM1
};

} // namespace

bool standard_pc_port(std::uint16_t port) {
    for (const PortRange& range : STANDARD_PORTS)
        if (port >= range.first && port <= range.last)
            return true;
    return false;
}

} // namespace machine
