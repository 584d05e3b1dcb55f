// The PC's serial port as the driver drives it: COM1 (3F8h, IRQ 4) or COM2 (2F8h, IRQ 3), an
// 8250-family UART at 115,200 baud 8N1, interrupts for receive, transmit and line status,
// the 16550A's FIFOs when it answers for them.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace ltdriver {

enum class UartKind : std::uint8_t { none, plain, fifo };

struct SerialPort {
    std::uint16_t base = 0;
    std::uint8_t irq = 0;
    UartKind kind = UartKind::none;
};

// COM1 or COM2 (1 or 2); any other number gives a port with no UART.
SerialPort com_port(std::uint8_t number);

// Whether a UART answers at the port's base (IER's high bits read 0, and a value written to
// IER reads back; nothing is written where IER reads otherwise), and whether it has working
// FIFOs.
UartKind probe_uart(pc::Platform& p, std::uint16_t base);

// 115,200 baud 8N1, FIFOs on (receive trigger at 8) when there are any, DTR, RTS and OUT2 on
// (OUT2 lets the interrupt onto the bus), the receive, transmit and line status interrupts
// enabled, and the line unmasked at the 8259. Interrupts should be disabled around it.
void open_port(pc::Platform& p, const SerialPort& port);
// Everything off again: the interrupts at the UART and at the 8259, OUT2, the FIFOs.
void close_port(pc::Platform& p, const SerialPort& port);

// Register offsets and bits the driver uses.
constexpr std::uint16_t UART_DATA = 0;
constexpr std::uint16_t UART_IER = 1;
constexpr std::uint16_t UART_IIR = 2;
constexpr std::uint16_t UART_FCR = 2;
constexpr std::uint16_t UART_LCR = 3;
constexpr std::uint16_t UART_MCR = 4;
constexpr std::uint16_t UART_LSR = 5;
constexpr std::uint16_t UART_MSR = 6;
constexpr std::uint8_t IIR_NO_INTERRUPT = 0x01;
constexpr std::uint8_t IIR_CAUSE = 0x0E;
constexpr std::uint8_t IIR_LINE_STATUS = 0x06;
constexpr std::uint8_t IIR_RECEIVED = 0x04;
constexpr std::uint8_t IIR_TIMEOUT = 0x0C;
constexpr std::uint8_t IIR_THR_EMPTY = 0x02;
constexpr std::uint8_t LSR_DATA_READY = 0x01;
constexpr std::uint8_t LSR_OVERRUN = 0x02;
constexpr std::uint8_t LSR_THR_EMPTY = 0x20;
constexpr std::uint16_t FIFO_BYTES = 16;

} // namespace ltdriver
