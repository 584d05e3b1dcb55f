#include "atalk_card/serial_in_pc.h"

namespace atalk_card {

SerialLinkInPc::SerialLinkInPc(machine::Uart& uart, atalk::Link& network)
    : uart_(uart),
      bridge_(network, [this](std::span<const std::uint8_t> bytes) { uart_.send_to_pc(bytes); }) {
    uart_.attach(this);
    bridge_.connected();
}

SerialLinkInPc::~SerialLinkInPc() {
    uart_.attach(nullptr);
}

void SerialLinkInPc::receive_from_pc(std::uint8_t byte) {
    bridge_.from_pc(std::span<const std::uint8_t>(&byte, 1));
}

void SerialLinkInPc::disconnect() {
    bridge_.disconnected();
    uart_.drop_line_bytes();
    uart_.attach(nullptr);
}

void SerialLinkInPc::reconnect() {
    uart_.attach(this);
    bridge_.connected();
}

} // namespace atalk_card
