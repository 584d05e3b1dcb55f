#include "ltdriver/serial_port.h"

namespace ltdriver {

namespace {

constexpr std::uint16_t PIC_DATA = 0x21;
constexpr std::uint8_t LCR_DLAB = 0x80;
constexpr std::uint8_t LCR_8N1 = 0x03;
constexpr std::uint8_t DIVISOR_115200 = 1;
// FIFOs on, both cleared, receive trigger at 8 bytes: half the FIFO left for the time the
// interrupt takes to come.
constexpr std::uint8_t FCR_ON_TRIGGER_8 = 0x87;
constexpr std::uint8_t FCR_PROBE = 0xC7;
constexpr std::uint8_t IIR_FIFOS = 0xC0;
constexpr std::uint8_t MCR_ON = 0x0B; // DTR, RTS, OUT2
constexpr std::uint8_t IER_ON = 0x07; // received data, THR empty, line status

} // namespace

SerialPort com_port(std::uint8_t number) {
    if (number == 1)
        return SerialPort{0x3F8, 4, UartKind::none};
    if (number == 2)
        return SerialPort{0x2F8, 3, UartKind::none};
    return SerialPort{};
}

UartKind probe_uart(pc::Platform& p, std::uint16_t base) {
    if (base == 0)
        return UartKind::none;
    // IER has four bits; with nothing on the bus the port reads 0xFF. Nothing is written to
    // a port that nothing answers.
    const std::uint8_t saved = p.in8(static_cast<std::uint16_t>(base + UART_IER));
    if ((saved & 0xF0u) != 0)
        return UartKind::none;
    p.out8(static_cast<std::uint16_t>(base + UART_IER), 0x0F);
    const std::uint8_t written = p.in8(static_cast<std::uint16_t>(base + UART_IER));
    p.out8(static_cast<std::uint16_t>(base + UART_IER), 0x00);
    const std::uint8_t cleared = p.in8(static_cast<std::uint16_t>(base + UART_IER));
    p.out8(static_cast<std::uint16_t>(base + UART_IER), static_cast<std::uint8_t>(saved & 0x0Fu));
    if (written != 0x0F || cleared != 0x00)
        return UartKind::none;
    // Only a 16550A answers an enabled FIFO with both bits 6 and 7 of IIR.
    p.out8(static_cast<std::uint16_t>(base + UART_FCR), FCR_PROBE);
    const std::uint8_t iir = p.in8(static_cast<std::uint16_t>(base + UART_IIR));
    p.out8(static_cast<std::uint16_t>(base + UART_FCR), 0x00);
    return (iir & IIR_FIFOS) == IIR_FIFOS ? UartKind::fifo : UartKind::plain;
}

void open_port(pc::Platform& p, const SerialPort& port) {
    const std::uint16_t base = port.base;
    p.out8(static_cast<std::uint16_t>(base + UART_LCR), LCR_DLAB);
    p.out8(static_cast<std::uint16_t>(base + UART_DATA), DIVISOR_115200);
    p.out8(static_cast<std::uint16_t>(base + UART_IER), 0x00);
    p.out8(static_cast<std::uint16_t>(base + UART_LCR), LCR_8N1);
    p.out8(static_cast<std::uint16_t>(base + UART_FCR),
           port.kind == UartKind::fifo ? FCR_ON_TRIGGER_8 : std::uint8_t{0x00});
    // Whatever waited from before is read away, so that the first edge is a new one.
    p.in8(static_cast<std::uint16_t>(base + UART_LSR));
    p.in8(static_cast<std::uint16_t>(base + UART_DATA));
    p.in8(static_cast<std::uint16_t>(base + UART_IIR));
    p.in8(static_cast<std::uint16_t>(base + UART_MSR));
    p.out8(static_cast<std::uint16_t>(base + UART_MCR), MCR_ON);
    p.out8(static_cast<std::uint16_t>(base + UART_IER), IER_ON);
    const std::uint8_t mask = p.in8(PIC_DATA);
    p.out8(PIC_DATA, static_cast<std::uint8_t>(mask & ~(1u << port.irq)));
}

void close_port(pc::Platform& p, const SerialPort& port) {
    const std::uint16_t base = port.base;
    p.out8(static_cast<std::uint16_t>(base + UART_IER), 0x00);
    p.out8(static_cast<std::uint16_t>(base + UART_MCR), 0x00);
    p.out8(static_cast<std::uint16_t>(base + UART_FCR), 0x00);
    const std::uint8_t mask = p.in8(PIC_DATA);
    p.out8(PIC_DATA, static_cast<std::uint8_t>(mask | (1u << port.irq)));
}

} // namespace ltdriver
