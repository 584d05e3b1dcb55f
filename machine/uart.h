// A PC serial port: an 8250-family UART at its eight ports, its interrupt line to the 8259, and
// a far end that the host attaches as a byte stream. It is faithful where drivers slip: the
// interrupt reaches the 8259 only while OUT2 is set; the 8259 is edge-triggered, so a handler
// that ends the interrupt before IIR says nothing is pending waits for an edge that never
// comes; THRE interrupts again only after a write to THR; a byte that comes while the last one
// is unread is lost and the line status says so; each byte takes its time on the line at the
// baud rate set, on the virtual clock. Three personalities: the 8250 (no scratch register),
// the 16450 and the 16550A (the only one with FIFOs).
#pragma once

#include "machine/machine.h"

#include <cstdint>
#include <deque>
#include <span>

namespace machine {

enum class UartModel : std::uint8_t { ns8250, ns16450, ns16550a };

// The far end of the line: it is handed each byte as the UART's transmitter finishes it.
class SerialFarEnd {
public:
    virtual void receive_from_pc(std::uint8_t byte) = 0;

protected:
    ~SerialFarEnd() = default;
};

struct UartPort {
    std::uint16_t base;
    std::uint8_t irq;
};
constexpr UartPort COM1{0x3F8, 4};
constexpr UartPort COM2{0x2F8, 3};

class Uart final : public PortDevice {
public:
    // Register offsets from the base port.
    static constexpr std::uint16_t DATA = 0; // RBR (read), THR (write); DLL with DLAB set
    static constexpr std::uint16_t IER = 1;  // DLM with DLAB set
    static constexpr std::uint16_t IIR = 2;  // FCR when written (16550A)
    static constexpr std::uint16_t LCR = 3;
    static constexpr std::uint16_t MCR = 4;
    static constexpr std::uint16_t LSR = 5;
    static constexpr std::uint16_t MSR = 6;
    static constexpr std::uint16_t SCR = 7;

    // IER bits.
    static constexpr std::uint8_t IER_RECEIVED = 0x01;
    static constexpr std::uint8_t IER_THR_EMPTY = 0x02;
    static constexpr std::uint8_t IER_LINE_STATUS = 0x04;
    static constexpr std::uint8_t IER_MODEM_STATUS = 0x08;
    // IIR: bit 0 clear while an interrupt is pending; bits 1..3 say which; bits 6..7 set
    // while the FIFOs are enabled.
    static constexpr std::uint8_t IIR_NONE = 0x01;
    static constexpr std::uint8_t IIR_MODEM_STATUS = 0x00;
    static constexpr std::uint8_t IIR_THR_EMPTY = 0x02;
    static constexpr std::uint8_t IIR_RECEIVED = 0x04;
    static constexpr std::uint8_t IIR_LINE_STATUS = 0x06;
    static constexpr std::uint8_t IIR_TIMEOUT = 0x0C;
    static constexpr std::uint8_t IIR_FIFOS_ENABLED = 0xC0;
    // FCR bits.
    static constexpr std::uint8_t FCR_ENABLE = 0x01;
    static constexpr std::uint8_t FCR_CLEAR_RECEIVE = 0x02;
    static constexpr std::uint8_t FCR_CLEAR_TRANSMIT = 0x04;
    // LCR bits.
    static constexpr std::uint8_t LCR_DLAB = 0x80;
    static constexpr std::uint8_t LCR_8N1 = 0x03;
    // MCR bits.
    static constexpr std::uint8_t MCR_DTR = 0x01;
    static constexpr std::uint8_t MCR_RTS = 0x02;
    static constexpr std::uint8_t MCR_OUT1 = 0x04;
    static constexpr std::uint8_t MCR_OUT2 = 0x08;
    static constexpr std::uint8_t MCR_LOOP = 0x10;
    // LSR bits.
    static constexpr std::uint8_t LSR_DATA_READY = 0x01;
    static constexpr std::uint8_t LSR_OVERRUN = 0x02;
    static constexpr std::uint8_t LSR_PARITY = 0x04;
    static constexpr std::uint8_t LSR_FRAMING = 0x08;
    static constexpr std::uint8_t LSR_BREAK = 0x10;
    static constexpr std::uint8_t LSR_THR_EMPTY = 0x20;
    static constexpr std::uint8_t LSR_TRANSMITTER_EMPTY = 0x40;
    static constexpr std::uint8_t LSR_FIFO_ERROR = 0x80;
    // MSR bits.
    static constexpr std::uint8_t MSR_CTS = 0x10;
    static constexpr std::uint8_t MSR_DSR = 0x20;
    static constexpr std::uint8_t MSR_RI = 0x40;
    static constexpr std::uint8_t MSR_DCD = 0x80;

    static constexpr std::uint32_t MAX_BAUD = 115200; // the divisor's base: 1.8432 MHz / 16
    static constexpr std::uint16_t FIFO_BYTES = 16;

    // Puts the UART on the machine's port bus and its line on the 8259. It must live as long
    // as the machine runs: the line's timing runs on the machine's events.
    Uart(Machine& machine, UartPort port, UartModel model);
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    // The far end: it receives what the PC sends; nullptr leaves the line open (no carrier,
    // and what is sent is lost). The far end speaks 8N1 at `far_end_baud`.
    void attach(SerialFarEnd* far_end, std::uint32_t far_end_baud = MAX_BAUD);
    // Bytes from the far end: they go on the line one after another at the far end's rate.
    void send_to_pc(std::span<const std::uint8_t> bytes);
    // Bytes from the far end not yet on the line (a far end that vanishes drops them).
    void drop_line_bytes() { line_in_.clear(); }
    std::size_t line_bytes_waiting() const { return line_in_.size() + (receiving_ ? 1u : 0u); }

    UartModel model() const { return model_; }
    UartPort port() const { return port_; }
    // The PIT cycles one character takes on the line at the rate and format set now.
    std::uint64_t character_cycles() const;
    // What the line has seen, for tests and the trace.
    std::uint64_t overruns() const { return overruns_; }
    std::uint64_t bytes_received() const { return bytes_received_; }
    std::uint64_t bytes_sent() const { return bytes_sent_; }

    std::uint8_t read_port(std::uint16_t port) override;
    void write_port(std::uint16_t port, std::uint8_t value) override;

private:
    struct Received {
        std::uint8_t value;
        std::uint8_t errors; // LSR parity, framing and break bits
    };
    bool fifo_mode() const { return fifo_enabled_; }
    bool dlab() const { return (lcr_ & LCR_DLAB) != 0; }
    bool loopback() const { return (mcr_ & MCR_LOOP) != 0; }
    std::uint16_t divisor() const { return static_cast<std::uint16_t>(dlm_ << 8 | dll_); }
    // Whether a byte sent at the far end's 8N1 rate reads as itself with the rate and format
    // set now.
    bool matches_far_end() const;
    std::uint8_t line_status();
    std::uint8_t modem_status() const;
    std::uint8_t pending_interrupt() const;
    std::uint8_t read_data();
    std::uint8_t read_iir();
    void write_data(std::uint8_t value);
    void write_fcr(std::uint8_t value);
    void write_ier(std::uint8_t value);
    // A byte that has crossed the line into the receiver.
    void take_byte(std::uint8_t value, std::uint8_t errors);
    void start_next_line_byte();
    void start_transmitter();
    void transmitter_done(std::uint64_t generation);
    void arm_receive_timeout();
    void receive_timeout(std::uint64_t generation);
    std::uint16_t receive_trigger() const;
    // Brings the interrupt line up to date; a rising edge requests the interrupt.
    void update_line();

    Machine& machine_;
    UartPort port_;
    UartModel model_;
    SerialFarEnd* far_end_ = nullptr;
    std::uint32_t far_end_baud_ = MAX_BAUD;

    std::uint8_t dll_ = 0x0C; // 9600 baud, as POST leaves COM ports
    std::uint8_t dlm_ = 0x00;
    std::uint8_t ier_ = 0;
    std::uint8_t lcr_ = LCR_8N1;
    std::uint8_t mcr_ = 0;
    std::uint8_t scratch_ = 0;
    std::uint8_t line_errors_ = 0; // overrun, parity, framing, break: cleared by an LSR read
    std::uint8_t msr_deltas_ = 0;
    bool fifo_enabled_ = false;
    std::uint8_t trigger_bits_ = 0;

    // The receiver: RBR alone, or the receive FIFO.
    std::deque<Received> received_;
    bool timeout_pending_ = false;
    std::uint64_t timeout_generation_ = 0;
    // The transmitter: THR (or the transmit FIFO) and the shift register.
    std::deque<std::uint8_t> transmit_;
    bool shifting_ = false;
    std::uint8_t shift_value_ = 0;
    bool shift_garbled_ = false;
    std::uint64_t transmit_generation_ = 0;
    // THRE's interrupt: armed when THR empties, disarmed by an IIR read that reports it or by
    // a write to THR.
    bool thre_pending_ = false;

    // The far end's bytes on their way across the line.
    std::deque<std::uint8_t> line_in_;
    bool receiving_ = false;
    // What RBR reads when nothing new has come: the byte read last.
    std::uint8_t last_read_ = 0;

    bool line_high_ = false;
    std::uint64_t overruns_ = 0;
    std::uint64_t bytes_received_ = 0;
    std::uint64_t bytes_sent_ = 0;
};

} // namespace machine
