#include "atalk/serial_bridge.h"

#include "atalk/llap.h"

namespace atalk {

namespace {

constexpr std::uint8_t CONTROL_BIT = 0x80;

} // namespace

SerialBridge::SerialBridge(Link& network, ToPc to_pc)
    : network_(network), to_pc_(std::move(to_pc)),
      decoder_([this](const Frame& frame) { from_pc_frame(frame); }) {
    network_.set_receiver([this](const Frame& frame) { from_network(frame); });
}

void SerialBridge::connected() {
    connected_ = true;
    decoder_.reset();
    send_to_pc(serial::noops());
    send_to_pc(serial::features_command(0x00));
    send_to_pc(serial::bitmap_command(bitmap_));
}

void SerialBridge::disconnected() {
    connected_ = false;
    decoder_.reset();
}

void SerialBridge::from_pc(std::span<const std::uint8_t> bytes) {
    decoder_.feed(bytes);
}

void SerialBridge::send_to_pc(std::span<const std::uint8_t> bytes) {
    if (connected_ && to_pc_)
        to_pc_(bytes);
}

void SerialBridge::from_pc_frame(const Frame& frame) {
    const std::uint8_t source = frame[1];
    const std::uint8_t type = frame[2];
    // A lapENQ's source is only the node the PC is trying; any other frame is from its own.
    if (type != LLAP_TYPE_ENQ && source != LLAP_NODE_UNKNOWN && source != LLAP_NODE_BROADCAST &&
        pc_node_ != source) {
        pc_node_ = source;
        if (pc_node_listener_)
            pc_node_listener_(source);
    }
    network_.send(frame);
}

void SerialBridge::from_network(const Frame& frame) {
    if (frame.size() < LLAP_HEADER_SIZE || frame.size() > LLAP_MAX_FRAME)
        return;
    const std::uint8_t destination = frame[0];
    const std::uint8_t source = frame[1];
    const std::uint8_t type = frame[2];
    if (type == LLAP_TYPE_ENQ && bitmap_.has(destination))
        return; // the owner of that id answers it on the network
    // A node is in use once it sends as itself: a data frame or a lapACK (a lapENQ's source
    // is only an id being tried).
    const bool sent_as_itself = (type & CONTROL_BIT) == 0 || type == LLAP_TYPE_ACK;
    if (sent_as_itself && !bitmap_.has(source) && source != LLAP_NODE_UNKNOWN &&
        source != LLAP_NODE_BROADCAST && pc_node_ != source) {
        bitmap_.set(source);
        send_to_pc(serial::bitmap_command(bitmap_));
    }
    if (!connected_)
        return;
    ++frames_to_pc_;
    send_to_pc(serial::transmit_command(frame));
}

} // namespace atalk
