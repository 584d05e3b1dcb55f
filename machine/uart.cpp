#include "machine/uart.h"

namespace machine {

namespace {

// The bits of LCR that the far end's 8N1 must meet: word length 8, no parity. (A receiver
// checks only the first stop bit, so one or two make no difference.)
constexpr std::uint8_t LCR_FORMAT_BITS = 0x0B;
constexpr std::uint8_t LCR_PARITY = 0x08;
constexpr std::uint8_t LCR_TWO_STOP_BITS = 0x04;
constexpr std::uint8_t LINE_ERROR_BITS =
    Uart::LSR_OVERRUN | Uart::LSR_PARITY | Uart::LSR_FRAMING | Uart::LSR_BREAK;
// MSR's delta bits for CTS, DSR and DCD.
constexpr std::uint8_t MSR_DELTA_CTS = 0x01;
constexpr std::uint8_t MSR_DELTA_DSR = 0x02;
constexpr std::uint8_t MSR_DELTA_DCD = 0x08;
// A character read at the wrong rate or format: some other value, with a framing error.
constexpr std::uint8_t GARBLE = 0xA5;
// FIFO mode: the receiver interrupts when bytes have waited this many character times with
// none coming and none read.
constexpr std::uint64_t TIMEOUT_CHARACTERS = 4;

std::uint64_t cycles_for(std::uint64_t bits, std::uint64_t baud_numerator,
                         std::uint64_t baud_denominator) {
    // bits / (numerator / denominator) seconds, in PIT cycles, rounded; never 0.
    const std::uint64_t cycles =
        (PIT_INPUT_HZ * bits * baud_denominator + baud_numerator / 2) / baud_numerator;
    return cycles == 0 ? 1 : cycles;
}

} // namespace

Uart::Uart(Machine& machine, UartPort port, UartModel model)
    : machine_(machine), port_(port), model_(model) {
    machine_.add_port_device(port_.base, static_cast<std::uint16_t>(port_.base + SCR), this);
}

void Uart::attach(SerialFarEnd* far_end, std::uint32_t far_end_baud) {
    const std::uint8_t before = modem_status();
    far_end_ = far_end;
    far_end_baud_ = far_end_baud == 0 ? MAX_BAUD : far_end_baud;
    const std::uint8_t after = modem_status();
    if ((before ^ after) & MSR_CTS)
        msr_deltas_ |= MSR_DELTA_CTS;
    if ((before ^ after) & MSR_DSR)
        msr_deltas_ |= MSR_DELTA_DSR;
    if ((before ^ after) & MSR_DCD)
        msr_deltas_ |= MSR_DELTA_DCD;
    update_line();
}

void Uart::send_to_pc(std::span<const std::uint8_t> bytes) {
    line_in_.insert(line_in_.end(), bytes.begin(), bytes.end());
    if (!receiving_)
        start_next_line_byte();
}

std::uint64_t Uart::character_cycles() const {
    std::uint64_t bits = 1 + 5 + (lcr_ & 0x03u);
    if ((lcr_ & LCR_PARITY) != 0)
        ++bits;
    bits += (lcr_ & LCR_TWO_STOP_BITS) != 0 ? 2 : 1;
    const std::uint64_t divisor_value = divisor() == 0 ? 0x10000u : divisor();
    return cycles_for(bits, MAX_BAUD, divisor_value);
}

bool Uart::matches_far_end() const {
    return static_cast<std::uint64_t>(divisor()) * far_end_baud_ == MAX_BAUD &&
           (lcr_ & LCR_FORMAT_BITS) == LCR_8N1;
}

// --- the ports -------------------------------------------------------------------------------

std::uint8_t Uart::read_port(std::uint16_t port) {
    switch (static_cast<std::uint16_t>(port - port_.base)) {
    case DATA:
        return dlab() ? dll_ : read_data();
    case IER:
        return dlab() ? dlm_ : ier_;
    case IIR:
        return read_iir();
    case LCR:
        return lcr_;
    case MCR:
        return mcr_;
    case LSR:
        return line_status();
    case MSR: {
        const auto value = static_cast<std::uint8_t>(modem_status() | msr_deltas_);
        msr_deltas_ = 0;
        update_line();
        return value;
    }
    case SCR:
        // The 8250 has no scratch register: nothing answers.
        return model_ == UartModel::ns8250 ? 0xFF : scratch_;
    }
    return 0xFF;
}

void Uart::write_port(std::uint16_t port, std::uint8_t value) {
    switch (static_cast<std::uint16_t>(port - port_.base)) {
    case DATA:
        if (dlab())
            dll_ = value;
        else
            write_data(value);
        return;
    case IER:
        if (dlab())
            dlm_ = value;
        else
            write_ier(value);
        return;
    case IIR:
        write_fcr(value);
        return;
    case LCR:
        lcr_ = value;
        return;
    case MCR:
        mcr_ = static_cast<std::uint8_t>(value & 0x1Fu);
        update_line();
        return;
    case LSR:
    case MSR:
        return; // read-only
    case SCR:
        scratch_ = value;
        return;
    }
}

std::uint8_t Uart::line_status() {
    std::uint8_t value = line_errors_;
    if (!received_.empty())
        value |= LSR_DATA_READY;
    if (transmit_.empty())
        value |= LSR_THR_EMPTY;
    if (transmit_.empty() && !shifting_)
        value |= LSR_TRANSMITTER_EMPTY;
    if (fifo_mode())
        for (const Received& r : received_)
            if (r.errors != 0)
                value |= LSR_FIFO_ERROR;
    line_errors_ = 0;
    update_line();
    return value;
}

std::uint8_t Uart::modem_status() const {
    if (loopback()) {
        std::uint8_t value = 0;
        if (mcr_ & MCR_RTS)
            value |= MSR_CTS;
        if (mcr_ & MCR_DTR)
            value |= MSR_DSR;
        if (mcr_ & MCR_OUT1)
            value |= MSR_RI;
        if (mcr_ & MCR_OUT2)
            value |= MSR_DCD;
        return value;
    }
    // A null-modem cable ties the far end's RTS to CTS and its DTR to DSR and DCD.
    return far_end_ != nullptr ? static_cast<std::uint8_t>(MSR_CTS | MSR_DSR | MSR_DCD) : 0;
}

std::uint8_t Uart::pending_interrupt() const {
    if ((ier_ & IER_LINE_STATUS) && (line_errors_ & LINE_ERROR_BITS))
        return IIR_LINE_STATUS;
    if (ier_ & IER_RECEIVED) {
        if (!fifo_mode() && !received_.empty())
            return IIR_RECEIVED;
        if (fifo_mode() && received_.size() >= receive_trigger())
            return IIR_RECEIVED;
        if (fifo_mode() && timeout_pending_)
            return IIR_TIMEOUT;
    }
    if ((ier_ & IER_THR_EMPTY) && thre_pending_)
        return IIR_THR_EMPTY;
    if ((ier_ & IER_MODEM_STATUS) && msr_deltas_ != 0)
        return IIR_MODEM_STATUS;
    return IIR_NONE;
}

std::uint8_t Uart::read_iir() {
    const std::uint8_t id = pending_interrupt();
    // Reading IIR while it names THRE is what answers that interrupt.
    if (id == IIR_THR_EMPTY) {
        thre_pending_ = false;
        update_line();
    }
    return static_cast<std::uint8_t>(id | (fifo_mode() ? IIR_FIFOS_ENABLED : 0));
}

std::uint8_t Uart::read_data() {
    if (received_.empty())
        return last_read_; // RBR still holds what it held
    const std::uint8_t value = received_.front().value;
    received_.pop_front();
    last_read_ = value;
    timeout_pending_ = false;
    arm_receive_timeout();
    update_line();
    return value;
}

void Uart::write_data(std::uint8_t value) {
    thre_pending_ = false;
    const std::size_t room = fifo_mode() ? FIFO_BYTES : 1;
    if (transmit_.size() < room)
        transmit_.push_back(value);
    else if (!fifo_mode())
        transmit_.back() = value; // THR was still full: the byte in it is lost
    // A full transmit FIFO drops the byte written.
    start_transmitter();
    update_line();
}

void Uart::write_ier(std::uint8_t value) {
    const std::uint8_t before = ier_;
    ier_ = static_cast<std::uint8_t>(value & 0x0Fu);
    // Enabling THRE's interrupt while THR is empty raises it at once.
    if (!(before & IER_THR_EMPTY) && (ier_ & IER_THR_EMPTY) && transmit_.empty())
        thre_pending_ = true;
    update_line();
}

void Uart::write_fcr(std::uint8_t value) {
    if (model_ != UartModel::ns16550a)
        return; // no FIFO control register: the write goes nowhere
    const bool enable = (value & FCR_ENABLE) != 0;
    bool clear_receive = (value & FCR_CLEAR_RECEIVE) != 0;
    bool clear_transmit = (value & FCR_CLEAR_TRANSMIT) != 0;
    if (enable != fifo_enabled_)
        clear_receive = clear_transmit = true; // switching the FIFOs on or off empties them
    fifo_enabled_ = enable;
    trigger_bits_ = static_cast<std::uint8_t>(value >> 6);
    if (clear_receive) {
        received_.clear();
        timeout_pending_ = false;
        ++timeout_generation_;
    }
    if (clear_transmit && !transmit_.empty()) {
        transmit_.clear();
        thre_pending_ = true;
    }
    update_line();
}

std::uint16_t Uart::receive_trigger() const {
    static constexpr std::uint16_t TRIGGERS[4] = {1, 4, 8, 14};
    return TRIGGERS[trigger_bits_ & 3u];
}

// --- the line --------------------------------------------------------------------------------

void Uart::start_next_line_byte() {
    if (line_in_.empty()) {
        receiving_ = false;
        return;
    }
    receiving_ = true;
    const std::uint8_t value = line_in_.front();
    line_in_.pop_front();
    const std::uint64_t cycles = cycles_for(10, far_end_baud_, 1);
    machine_.schedule(machine_.now() + cycles, [this, value] {
        receiving_ = false;
        if (!loopback()) {
            if (matches_far_end())
                take_byte(value, 0);
            else
                take_byte(static_cast<std::uint8_t>(value ^ GARBLE), LSR_FRAMING);
        }
        start_next_line_byte();
    });
}

void Uart::take_byte(std::uint8_t value, std::uint8_t errors) {
    ++bytes_received_;
    const std::size_t room = fifo_mode() ? FIFO_BYTES : 1;
    if (received_.size() < room) {
        received_.push_back(Received{value, errors});
    } else {
        // The last byte was not read in time. The 8250 and 16450 overwrite RBR with the new
        // one; a full FIFO keeps what it holds and loses the new one.
        ++overruns_;
        line_errors_ |= LSR_OVERRUN;
        if (!fifo_mode())
            received_.back() = Received{value, errors};
    }
    line_errors_ |= errors;
    arm_receive_timeout();
    update_line();
}

void Uart::arm_receive_timeout() {
    ++timeout_generation_;
    if (!fifo_mode() || received_.empty())
        return;
    const std::uint64_t generation = timeout_generation_;
    machine_.schedule(machine_.now() + TIMEOUT_CHARACTERS * character_cycles(),
                      [this, generation] { receive_timeout(generation); });
}

void Uart::receive_timeout(std::uint64_t generation) {
    if (generation != timeout_generation_ || received_.empty())
        return;
    timeout_pending_ = true;
    update_line();
}

void Uart::start_transmitter() {
    if (shifting_ || transmit_.empty())
        return;
    shifting_ = true;
    shift_value_ = transmit_.front();
    transmit_.pop_front();
    shift_garbled_ = !matches_far_end();
    // THR has handed its byte on: THRE comes, and with it its interrupt, again.
    if (transmit_.empty())
        thre_pending_ = true;
    const std::uint64_t generation = ++transmit_generation_;
    machine_.schedule(machine_.now() + character_cycles(),
                      [this, generation] { transmitter_done(generation); });
}

void Uart::transmitter_done(std::uint64_t generation) {
    if (generation != transmit_generation_ || !shifting_)
        return;
    shifting_ = false;
    ++bytes_sent_;
    if (loopback())
        take_byte(shift_value_, 0);
    else if (far_end_ != nullptr)
        far_end_->receive_from_pc(shift_garbled_ ? static_cast<std::uint8_t>(shift_value_ ^ GARBLE)
                                                 : shift_value_);
    start_transmitter();
    update_line();
}

void Uart::update_line() {
    // OUT2 gates the UART's interrupt onto the bus; in loopback OUT2 is held inside the chip.
    const bool high = pending_interrupt() != IIR_NONE && (mcr_ & MCR_OUT2) != 0 && !loopback();
    if (high && !line_high_)
        machine_.pic().raise(port_.irq);
    line_high_ = high;
}

} // namespace machine
