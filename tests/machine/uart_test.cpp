// The serial port as a driver meets it: a small interrupt-driven driver (program code in the
// test's own segments) sets the UART up through its ports, hooks IRQ4 and moves bytes to and
// from a far end the test attaches. The rules drivers slip on: OUT2 gates the interrupt, an
// edge-triggered 8259 needs IIR drained before the end of interrupt, THRE interrupts again only
// after a write, bytes not read in time are lost with the line status saying so, and each byte
// takes its time at the baud rate set.
#include "machine/uart.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"
#include "tests/support/program_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using machine::Machine;
using machine::Uart;
using machine::UartModel;
using test_support::call_routine;
using test_support::data_of;
using test_support::hook_vector;
using test_support::stay_busy;

constexpr std::uint16_t BASE = machine::COM1.base;
constexpr std::uint8_t IRQ4_VECTOR = 0x0C;
constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint8_t END_OF_INTERRUPT = 0x20;
constexpr std::uint16_t BUFFER_BYTES = 1024;

struct DriverData {
    // Set by the test before the driver opens the port.
    std::uint16_t divisor;
    std::uint8_t fcr;
    std::uint8_t mcr;
    std::uint8_t ier;
    bool sloppy; // serves one cause per interrupt and ends it without draining IIR
    std::uint16_t busy_cycles;
    // What the driver has done.
    std::uint32_t interrupts;
    // Every cause served, in order, as IIR named it.
    std::uint16_t cause_count;
    std::uint8_t causes[256];
    std::uint16_t rx_count;
    std::uint8_t rx[BUFFER_BYTES];
    std::uint8_t line_errors;
    std::uint16_t tx_length;
    std::uint16_t tx_next;
    std::uint8_t tx[BUFFER_BYTES];
};

void receive_waiting(pc::Platform& p, DriverData& d) {
    for (;;) {
        const std::uint8_t lsr = p.in8(BASE + Uart::LSR);
        d.line_errors |= static_cast<std::uint8_t>(lsr & 0x1E);
        if ((lsr & Uart::LSR_DATA_READY) == 0)
            return;
        const std::uint8_t byte = p.in8(BASE + Uart::DATA);
        if (d.rx_count < BUFFER_BYTES)
            d.rx[d.rx_count++] = byte;
    }
}

void send_some(pc::Platform& p, DriverData& d) {
    // Up to a FIFO's worth when the FIFO is on, else one byte.
    const int room = (d.fcr & Uart::FCR_ENABLE) != 0 ? Uart::FIFO_BYTES : 1;
    for (int i = 0; i < room && d.tx_next < d.tx_length; ++i)
        p.out8(BASE + Uart::DATA, d.tx[d.tx_next++]);
}

void serve(pc::Platform& p, DriverData& d, std::uint8_t iir) {
    if (d.cause_count < sizeof d.causes)
        d.causes[d.cause_count++] = iir;
    switch (iir & 0x0E) {
    case Uart::IIR_LINE_STATUS:
    case Uart::IIR_RECEIVED:
    case Uart::IIR_TIMEOUT:
        receive_waiting(p, d);
        break;
    case Uart::IIR_THR_EMPTY:
        send_some(p, d);
        break;
    default:
        p.in8(BASE + Uart::MSR);
        break;
    }
}

pc::Return serial_interrupt(pc::Platform& p) {
    auto& d = data_of<DriverData>(p);
    ++d.interrupts;
    stay_busy(p, d.busy_cycles);
    for (;;) {
        const std::uint8_t iir = p.in8(BASE + Uart::IIR);
        if ((iir & Uart::IIR_NONE) != 0)
            break;
        serve(p, d, iir);
        if (d.sloppy)
            break;
    }
    p.out8(PIC_COMMAND, END_OF_INTERRUPT);
    return pc::Return::normal;
}

pc::Return open_port(pc::Platform& p) {
    auto& d = data_of<DriverData>(p);
    p.out8(BASE + Uart::LCR, Uart::LCR_DLAB);
    p.out8(BASE + Uart::DATA, static_cast<std::uint8_t>(d.divisor));
    p.out8(BASE + Uart::IER, static_cast<std::uint8_t>(d.divisor >> 8));
    p.out8(BASE + Uart::LCR, Uart::LCR_8N1);
    p.out8(BASE + Uart::IIR, d.fcr);
    p.out8(BASE + Uart::MCR, d.mcr);
    p.out8(BASE + Uart::IER, d.ier);
    return pc::Return::far_return;
}

pc::Return start_sending(pc::Platform& p) {
    auto& d = data_of<DriverData>(p);
    p.disable_interrupts();
    if ((p.in8(BASE + Uart::LSR) & Uart::LSR_THR_EMPTY) != 0)
        send_some(p, d);
    p.enable_interrupts();
    return pc::Return::far_return;
}

struct FarEnd final : machine::SerialFarEnd {
    explicit FarEnd(Machine& m) : machine(m) {}
    void receive_from_pc(std::uint8_t byte) override {
        bytes.push_back(byte);
        at.push_back(machine.now());
    }
    Machine& machine;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> at;
};

std::vector<std::uint8_t> counting(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// 115,200 baud, 10 bits a character: about 103.6 PIT cycles.
constexpr std::uint64_t CHARACTER_CYCLES = 104;

struct UartTest : ::testing::TestWithParam<UartModel> {
    test_support::Checked<machine::VirtualPc> vpc;
    Machine& pc = vpc.machine();
    Uart uart{pc, machine::COM1, GetParam()};
    FarEnd far{pc};
    DriverData& d = data_of<DriverData>(pc);

    bool has_fifo() const { return GetParam() == UartModel::ns16550a; }

    void SetUp() override {
        d = DriverData{};
        d.divisor = 1;
        d.fcr = has_fifo() ? 0x07 : 0x00; // FIFOs on, trigger at 1 byte
        d.mcr = Uart::MCR_DTR | Uart::MCR_RTS | Uart::MCR_OUT2;
        d.ier = Uart::IER_RECEIVED | Uart::IER_THR_EMPTY | Uart::IER_LINE_STATUS;
        uart.attach(&far);
        hook_vector(pc, IRQ4_VECTOR, 0x0100, serial_interrupt);
        // A handler that spins on a cause the UART never takes back halts the run, rather
        // than the test.
        pc.set_hard_limit(100 * Machine::TICK_CYCLES);
    }
    void open() { call_routine(pc, 0x0200, open_port); }
    void send(const std::vector<std::uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), d.tx);
        d.tx_length = static_cast<std::uint16_t>(bytes.size());
        d.tx_next = 0;
        call_routine(pc, 0x0300, start_sending);
    }
    std::vector<std::uint8_t> received() const { return {d.rx, d.rx + d.rx_count}; }
    std::uint32_t thre_causes() const {
        std::uint32_t count = 0;
        for (std::uint32_t i = 0; i < d.cause_count; ++i)
            count += (d.causes[i] & 0x0F) == Uart::IIR_THR_EMPTY ? 1u : 0u;
        return count;
    }
};

TEST_P(UartTest, PersonalitiesAnswerTheUsualProbes) {
    pc.port_write(BASE + Uart::SCR, 0x5A);
    EXPECT_EQ(pc.port_read(BASE + Uart::SCR), GetParam() == UartModel::ns8250 ? 0xFF : 0x5A);
    pc.port_write(BASE + Uart::IIR, 0xC1);
    EXPECT_EQ(pc.port_read(BASE + Uart::IIR) & 0xC0, has_fifo() ? 0xC0 : 0x00);
    pc.port_write(BASE + Uart::IIR, 0x00);
    EXPECT_EQ(pc.port_read(BASE + Uart::IIR), Uart::IIR_NONE);
    // The divisor latch is behind DLAB.
    pc.port_write(BASE + Uart::LCR, Uart::LCR_DLAB);
    pc.port_write(BASE + Uart::DATA, 0x34);
    pc.port_write(BASE + Uart::IER, 0x12);
    EXPECT_EQ(pc.port_read(BASE + Uart::DATA), 0x34);
    EXPECT_EQ(pc.port_read(BASE + Uart::IER), 0x12);
    pc.port_write(BASE + Uart::LCR, Uart::LCR_8N1);
    EXPECT_EQ(pc.port_read(BASE + Uart::IER), 0x00);
    // The far end holds CTS, DSR and DCD up; the attach changed them.
    EXPECT_EQ(pc.port_read(BASE + Uart::MSR), 0xB0 | 0x0B);
    EXPECT_EQ(pc.port_read(BASE + Uart::MSR), 0xB0);
}

TEST_P(UartTest, AByteTakesItsCharacterTimeAtTheBaudRateSet) {
    for (std::uint16_t divisor : {std::uint16_t{1}, std::uint16_t{12}}) {
        d.divisor = divisor;
        d.ier = 0;
        open();
        pc.port_read(BASE + Uart::DATA);
        const std::uint64_t start = pc.now();
        const std::uint64_t cycles = uart.character_cycles();
        EXPECT_NEAR(static_cast<double>(cycles), 103.57 * divisor, 1.0);
        // The far end sends at the rate set here, so that the bytes read as themselves.
        uart.attach(&far, Uart::MAX_BAUD / divisor);
        const std::uint8_t byte[] = {0x42};
        uart.send_to_pc(byte);
        pc.run_until(start + cycles - 2);
        EXPECT_EQ(pc.port_read(BASE + Uart::LSR) & Uart::LSR_DATA_READY, 0) << divisor;
        pc.run_until(start + cycles + 1);
        EXPECT_EQ(pc.port_read(BASE + Uart::LSR) & Uart::LSR_DATA_READY, Uart::LSR_DATA_READY);
        EXPECT_EQ(pc.port_read(BASE + Uart::DATA), 0x42);
    }
}

TEST_P(UartTest, BurstsBothWaysReachEachEndWholeAndAtTheLineRate) {
    open();
    const auto in = counting(600);
    const auto out = counting(BUFFER_BYTES);
    uart.send_to_pc(in);
    send(out);
    pc.run_for(1200 * CHARACTER_CYCLES);
    EXPECT_EQ(received(), in);
    EXPECT_EQ(far.bytes, out);
    for (std::size_t i = 1; i < far.at.size(); ++i)
        ASSERT_GE(far.at[i] - far.at[i - 1], CHARACTER_CYCLES - 1) << i;
    EXPECT_EQ(uart.overruns(), 0u);
    EXPECT_EQ(d.line_errors, 0);
}

TEST_P(UartTest, WithoutOut2TheInterruptNeverReachesThe8259) {
    d.mcr = Uart::MCR_DTR | Uart::MCR_RTS;
    open();
    uart.send_to_pc(counting(4));
    pc.run_for(20 * CHARACTER_CYCLES);
    EXPECT_EQ(d.interrupts, 0u);
    EXPECT_EQ(d.rx_count, 0);
    // The bytes wait in the UART: OUT2 set, the interrupt comes.
    pc.port_write(BASE + Uart::MCR, Uart::MCR_DTR | Uart::MCR_RTS | Uart::MCR_OUT2);
    pc.run_for(CHARACTER_CYCLES);
    EXPECT_GT(d.interrupts, 0u);
    EXPECT_NE(d.rx_count, 0);
}

TEST_P(UartTest, AHandlerThatEndsTheInterruptBeforeIirIsDrainedHearsNoMore) {
    // Receiving while sending: IIR names the received data first and THRE behind it. The
    // handler that serves one cause and ends the interrupt leaves the line up, and on an
    // edge-triggered 8259 no further interrupt comes.
    d.sloppy = true;
    d.busy_cycles = CHARACTER_CYCLES / 2;
    open();
    uart.send_to_pc(counting(200));
    send(counting(200));
    pc.run_for(400 * CHARACTER_CYCLES);
    EXPECT_LT(d.rx_count + far.bytes.size(), 400u);
    const std::uint32_t stalled_at = d.interrupts;
    pc.run_for(100 * CHARACTER_CYCLES);
    EXPECT_EQ(d.interrupts, stalled_at);
}

TEST_P(UartTest, TheSameHandlerDrainingIirHearsEverything) {
    d.busy_cycles = CHARACTER_CYCLES / 2;
    open();
    uart.send_to_pc(counting(200));
    send(counting(200));
    pc.run_for(400 * CHARACTER_CYCLES);
    EXPECT_EQ(received(), counting(200));
    EXPECT_EQ(far.bytes, counting(200));
}

TEST_P(UartTest, ThreInterruptsOnceWhenEnabledAndAgainOnlyAfterAWrite) {
    d.ier = Uart::IER_THR_EMPTY;
    open();
    pc.run_for(50 * CHARACTER_CYCLES);
    EXPECT_EQ(d.interrupts, 1u); // THR was empty when its interrupt was enabled
    EXPECT_EQ(d.causes[0] & 0x0F, Uart::IIR_THR_EMPTY);
    send(counting(5));
    pc.run_for(50 * CHARACTER_CYCLES);
    EXPECT_EQ(far.bytes, counting(5));
    // Without FIFOs, THRE comes as each byte moves on from THR (each write re-arms it), the
    // last time with nothing left to write; with them, the five go at once and THRE comes
    // when the FIFO has emptied. Then none, however long the line stays idle.
    EXPECT_EQ(thre_causes(), has_fifo() ? 2u : 6u);
    pc.run_for(500 * CHARACTER_CYCLES);
    EXPECT_EQ(thre_causes(), has_fifo() ? 2u : 6u);
}

TEST_P(UartTest, BytesNotReadInTimeAreLostAndTheLineStatusSaysSo) {
    d.ier = 0;
    open();
    const std::size_t sent = has_fifo() ? 20 : 3;
    const auto bytes = counting(sent);
    uart.send_to_pc(bytes);
    pc.run_for((sent + 2) * CHARACTER_CYCLES);
    const std::uint8_t lsr = pc.port_read(BASE + Uart::LSR);
    EXPECT_EQ(lsr & (Uart::LSR_OVERRUN | Uart::LSR_DATA_READY),
              Uart::LSR_OVERRUN | Uart::LSR_DATA_READY);
    EXPECT_EQ(pc.port_read(BASE + Uart::LSR) & Uart::LSR_OVERRUN, 0); // cleared by the read
    std::vector<std::uint8_t> read;
    while (pc.port_read(BASE + Uart::LSR) & Uart::LSR_DATA_READY)
        read.push_back(pc.port_read(BASE + Uart::DATA));
    if (has_fifo()) {
        // The FIFO keeps the first 16; the four behind them are lost.
        EXPECT_EQ(read, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16));
        EXPECT_EQ(uart.overruns(), 4u);
    } else {
        // RBR holds the last byte; the two before it are lost.
        EXPECT_EQ(read, std::vector<std::uint8_t>{bytes.back()});
        EXPECT_EQ(uart.overruns(), 2u);
    }
}

TEST_P(UartTest, AnOverrunRaisesTheLineStatusInterrupt) {
    d.busy_cycles = static_cast<std::uint16_t>(40 * CHARACTER_CYCLES); // far too slow
    open();
    uart.send_to_pc(counting(60));
    pc.run_for(200 * CHARACTER_CYCLES);
    EXPECT_NE(d.line_errors & Uart::LSR_OVERRUN, 0);
    EXPECT_GT(uart.overruns(), 0u);
    EXPECT_LT(d.rx_count, 60);
    bool line_status_seen = false;
    for (std::uint32_t i = 0; i < d.cause_count; ++i)
        line_status_seen |= (d.causes[i] & 0x0F) == Uart::IIR_LINE_STATUS;
    EXPECT_TRUE(line_status_seen);
}

TEST_P(UartTest, AWrongBaudRateReadsFramingErrors) {
    d.divisor = 12; // 9600 baud against a far end at 115,200
    d.ier = 0;
    open();
    const std::uint8_t byte[] = {0x42};
    uart.send_to_pc(byte);
    pc.run_for(2 * CHARACTER_CYCLES);
    EXPECT_EQ(pc.port_read(BASE + Uart::LSR) & (Uart::LSR_FRAMING | Uart::LSR_DATA_READY),
              Uart::LSR_FRAMING | Uart::LSR_DATA_READY);
    EXPECT_NE(pc.port_read(BASE + Uart::DATA), 0x42);
    // What it sends reaches the far end garbled.
    pc.port_write(BASE + Uart::DATA, 0x42);
    pc.run_for(24 * CHARACTER_CYCLES);
    ASSERT_EQ(far.bytes.size(), 1u);
    EXPECT_NE(far.bytes[0], 0x42);
}

TEST_P(UartTest, WritingThrWhileItIsFullLosesTheByteInIt) {
    if (has_fifo())
        GTEST_SKIP() << "the 16550A's transmit FIFO holds them";
    d.ier = 0;
    open();
    pc.port_write(BASE + Uart::DATA, 0x01); // straight on to the shift register
    pc.port_write(BASE + Uart::DATA, 0x02); // waits in THR
    EXPECT_EQ(pc.port_read(BASE + Uart::LSR) & Uart::LSR_THR_EMPTY, 0);
    pc.port_write(BASE + Uart::DATA, 0x03); // over it
    pc.run_for(3 * CHARACTER_CYCLES);
    EXPECT_EQ(far.bytes, (std::vector<std::uint8_t>{0x01, 0x03}));
    EXPECT_EQ(pc.port_read(BASE + Uart::LSR) & 0x60, 0x60);
}

TEST_P(UartTest, LoopbackReturnsWhatIsSentAndRaisesNoInterrupt) {
    d.mcr = Uart::MCR_LOOP | 0x0F;
    open();
    pc.port_write(BASE + Uart::DATA, 0x5A);
    pc.run_for(2 * CHARACTER_CYCLES);
    EXPECT_EQ(pc.port_read(BASE + Uart::MSR) & 0xF0, 0xF0);
    EXPECT_TRUE(far.bytes.empty());
    EXPECT_EQ(d.interrupts, 0u);
    EXPECT_EQ(pc.port_read(BASE + Uart::DATA), 0x5A);
}

TEST_P(UartTest, TheFifoTellsOfBytesBelowItsTriggerAfterFourCharacterTimes) {
    if (!has_fifo())
        GTEST_SKIP() << "no FIFO";
    d.fcr = 0xC7; // trigger at 14
    open();
    uart.send_to_pc(counting(3));
    pc.run_for(3 * CHARACTER_CYCLES + 3 * CHARACTER_CYCLES);
    EXPECT_EQ(d.rx_count, 0);
    pc.run_for(2 * CHARACTER_CYCLES);
    EXPECT_EQ(received(), counting(3));
    ASSERT_GT(d.cause_count, 0);
    EXPECT_EQ(d.causes[d.cause_count - 1] & 0x0F, Uart::IIR_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Models, UartTest,
                         ::testing::Values(UartModel::ns8250, UartModel::ns16450,
                                           UartModel::ns16550a),
                         [](const ::testing::TestParamInfo<UartModel>& model) {
                             switch (model.param) {
                             case UartModel::ns8250:
                                 return "ns8250";
                             case UartModel::ns16450:
                                 return "ns16450";
                             case UartModel::ns16550a:
                                 return "ns16550a";
                             }
                             return "unknown";
                         });

} // namespace
