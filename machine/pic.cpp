#include "machine/pic.h"

namespace machine {

int Pic::pending() const {
    std::uint8_t requests = static_cast<std::uint8_t>(irr_ & ~imr_);
    if (requests == 0)
        return -1;
    for (int irq = 0; irq < 8; ++irq) {
        std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
        if (isr_ & bit)
            return -1; // fully nested mode: nothing of equal or lower priority gets through
        if (requests & bit)
            return irq;
    }
    return -1;
}

std::uint8_t Pic::acknowledge(int irq) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
    irr_ = static_cast<std::uint8_t>(irr_ & ~bit);
    isr_ = static_cast<std::uint8_t>(isr_ | bit);
    return static_cast<std::uint8_t>(vector_base_ + irq);
}

std::uint8_t Pic::read(std::uint16_t port) const {
    if (port == DATA_PORT)
        return imr_;
    return read_isr_ ? isr_ : irr_;
}

bool Pic::write(std::uint16_t port, std::uint8_t value) {
    if (port == DATA_PORT) {
        if (init_step_ == 1) {
            vector_base_ = static_cast<std::uint8_t>(value & 0xF8);
            init_step_ = expect_icw4_ ? 2 : 0;
            return true;
        }
        if (init_step_ == 2) {
            init_step_ = 0; // ICW4: 8086 mode; nothing else is modelled
            return true;
        }
        imr_ = value;
        return true;
    }
    if (value & 0x10) { // ICW1 starts a new initialisation
        irr_ = isr_ = imr_ = 0;
        read_isr_ = false;
        expect_icw4_ = (value & 0x01) != 0;
        init_step_ = 1;
        return true;
    }
    if ((value & 0x18) == 0x08) { // OCW3
        if (value & 0x02)
            read_isr_ = (value & 0x01) != 0;
        return true;
    }
    // OCW2: end of interrupt, non-specific (0x20) or specific (0x60 + line)
    std::uint8_t command = static_cast<std::uint8_t>(value & 0xE0);
    if ((command == 0x20 || command == 0x60) && isr_ == 0)
        return false;
    if (command == 0x20) {
        for (int irq = 0; irq < 8; ++irq) {
            std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
            if (isr_ & bit) {
                isr_ = static_cast<std::uint8_t>(isr_ & ~bit);
                break;
            }
        }
    } else if (command == 0x60) {
        isr_ = static_cast<std::uint8_t>(isr_ & ~(1u << (value & 0x07)));
    }
    return true;
}

} // namespace machine
