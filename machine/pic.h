// The master 8259 interrupt controller: request, in-service and mask registers, end of
// interrupt, and the OCW3 read-register selection that a program uses to ask what is in
// service. Requests are edge-triggered: a second request on a line whose first one has not been
// acknowledged is lost, as a timer tick is when interrupts stay disabled too long.
#pragma once

#include <cstdint>

namespace machine {

class Pic {
public:
    static constexpr std::uint16_t COMMAND_PORT = 0x20;
    static constexpr std::uint16_t DATA_PORT = 0x21;

    // Raises a request on a line; false when the line already had one waiting, so that this
    // one is lost.
    bool raise(std::uint8_t irq) {
        const auto bit = static_cast<std::uint8_t>(1u << irq);
        const bool lost = (irr_ & bit) != 0;
        irr_ |= bit;
        return !lost;
    }

    // The line that the CPU would take now, or -1: the highest-priority unmasked request above
    // everything in service.
    int pending() const;
    // Whether any unmasked line has a request (pending() may still find it blocked).
    bool requesting() const { return (irr_ & ~imr_) != 0; }
    // INTA: moves the pending request into service and gives its vector.
    std::uint8_t acknowledge(int irq);

    std::uint8_t read(std::uint16_t port) const;
    // False for an end of interrupt that finds nothing in service: a handler that sends one
    // of its own after the chain has sent it, which on a PC ends another line's service.
    bool write(std::uint16_t port, std::uint8_t value);

    std::uint8_t irr() const { return irr_; }
    std::uint8_t isr() const { return isr_; }
    std::uint8_t imr() const { return imr_; }
    std::uint8_t vector_base() const { return vector_base_; }

private:
    std::uint8_t irr_ = 0;
    std::uint8_t isr_ = 0;
    std::uint8_t imr_ = 0;
    std::uint8_t vector_base_ = 0x08;
    bool read_isr_ = false;      // OCW3 selection for reads of the command port
    std::uint8_t init_step_ = 0; // ICW2..ICW4 still expected after an ICW1
    bool expect_icw4_ = false;
};

} // namespace machine
