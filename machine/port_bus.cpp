#include "machine/port_bus.h"

#include "machine/hex.h"
#include "machine/standard_ports.h"

#include <string>

namespace machine {

void PortBus::add_device(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    port_ranges_.emplace_back(first, last);
    port_devices_.push_back(device);
    // A port looked up before may now be the new device's (none was found for it).
    last_device_port_ = NO_PORT;
    last_device_ = nullptr;
    forget_held_answer();
}

PortDevice* PortBus::device_of(std::uint16_t port) {
    // The first range that holds the port answers it. The answer for the last port looked
    // up is kept (a loop polls one port, a cell store writes the same two).
    if (port == last_device_port_)
        return last_device_;
    PortDevice* device = nullptr;
    for (std::size_t i = 0; i < port_ranges_.size(); ++i)
        if (port >= port_ranges_[i].first && port <= port_ranges_[i].second) {
            device = port_devices_[i];
            break;
        }
    last_device_port_ = port;
    last_device_ = device;
    return device;
}

std::uint8_t PortBus::read(std::uint16_t port) {
    if (port == Pic::COMMAND_PORT || port == Pic::DATA_PORT)
        return pic_.read(port);
    if ((port >= Pit::CHANNEL0_PORT && port <= Pit::CONTROL_PORT) || port == Pit::PORT_B)
        return pit_.read(port, clock_.moment());
    if (PortDevice* device = device_of(port))
        return device->read_port(port);
    return 0xFF; // nothing on the bus answers
}

void PortBus::write(std::uint16_t port, std::uint8_t value, std::uint16_t writer_cs) {
    if (port == Pic::COMMAND_PORT || port == Pic::DATA_PORT) {
        if (!pic_.write(port, value))
            faults_.report("end of interrupt (" + hex2(value) +
                           " to port 20) with nothing in service");
        return;
    }
    if ((port >= Pit::CHANNEL0_PORT && port <= Pit::CONTROL_PORT) || port == Pit::PORT_B) {
        if (const char* problem = pit_.write(port, value, clock_.moment(), writer_cs))
            faults_.report(std::string(problem) + " (" + hex2(value) + " to port " +
                           hex2(static_cast<std::uint8_t>(port)) + ")");
        return;
    }
    if (PortDevice* device = device_of(port)) {
        device->write_port(port, value);
        return;
    }
    if (!standard_pc_port(port))
        faults_.report("write of " + hex2(value) + " to port " + hex4(port) +
                       ", which no device has");
}

std::uint8_t PortBus::read_and_hold(std::uint16_t port) {
    if (port == held_port_) {
        step_clocked_answers(clock_.now());
        return held_value_;
    }
    // The PIC, the PIT and port B answer from their state (and the PIT's latch and its
    // low/high byte order change with reads).
    if (on_the_board(port))
        return read(port);
    PortDevice* device = device_of(port);
    if (device == nullptr)
        return 0xFF; // nothing on the bus answers
    const PortDevice::ClockedAnswers* answers = device->clocked_answers(port);
    if (answers == nullptr)
        return device->read_port(port);
    held_port_ = port;
    held_answers_ = answers;
    follow_clocked_answers(clock_.now());
    return held_value_;
}

void PortBus::follow_clocked_answers(std::uint64_t cycles) {
    // Found afresh: step_clocked_answers has seen that the clock is past the next part. The
    // clock has mostly moved on by a few periods since (a wait for the next tick).
    const PortDevice::ClockedAnswers& answers = *held_answers_;
    if (cycles >= held_period_start_ && cycles - held_period_start_ < 8 * answers.period) {
        while (cycles - held_period_start_ >= answers.period)
            held_period_start_ += answers.period;
    } else {
        held_period_start_ = cycles - cycles % answers.period;
    }
    const auto offset = static_cast<std::uint32_t>(cycles - held_period_start_);
    // The first part that ends after `offset`, by halving without a branch to mispredict.
    const std::uint32_t* first = answers.ends;
    std::uint32_t count = answers.count;
    while (count > 1) {
        const std::uint32_t half = count / 2;
        first = first[half] <= offset ? first + half : first;
        count -= half;
    }
    held_part_ = static_cast<std::uint32_t>(first - answers.ends) + (*first <= offset ? 1 : 0);
    held_from_ = held_period_start_ + (held_part_ == 0 ? 0 : answers.ends[held_part_ - 1]);
    held_until_ = held_period_start_ + answers.ends[held_part_];
    held_value_ = answers.values[held_part_];
}

std::uint64_t PortBus::next_change(std::uint16_t port) {
    // Only a device whose answer follows the clock can tell; the PIC, the PIT and port B are
    // read as they come (a counted loop of port reads is also how code spends time). A port
    // with clocked answers changes where the part of its pattern ends.
    if (port == held_port_) {
        step_clocked_answers(clock_.now());
        return held_until_;
    }
    if (PortDevice* device = device_of(port))
        return device->next_change(port, clock_.now());
    return clock_.now();
}

} // namespace machine
