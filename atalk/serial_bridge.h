// The far end of a serial LocalTalk link as a bridge, in the place of the host of an open
// LocalTalk adapter: every frame from the network goes to the PC as a transmit command, every
// frame the PC sends goes on the network. At every (re)connect the PC's receiver is brought
// back to waiting for a command (1024 no-ops), the FCS check is left on (03 00) and the bitmap
// of the node ids heard on the network is sent; a new id heard sends the bitmap again. As such
// a host does, it keeps from the PC the lapENQs for ids in the bitmap: their owners answer them.
#pragma once

#include "atalk/link.h"
#include "atalk/serial_framing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace atalk {

class SerialBridge {
public:
    // Bytes for the PC, in order; the transport carries them at its own pace.
    using ToPc = std::function<void(std::span<const std::uint8_t>)>;
    // Told when the PC's node becomes known or changes.
    using PcNodeListener = std::function<void(std::uint8_t node)>;

    // Takes the network's receiver.
    SerialBridge(Link& network, ToPc to_pc);
    SerialBridge(const SerialBridge&) = delete;
    SerialBridge& operator=(const SerialBridge&) = delete;

    // A PC is on the line (a connection made, a device opened): the no-ops, 03 00, the bitmap.
    void connected();
    // The line is gone: nothing goes to the PC until the next connect, and a frame the PC had
    // begun is dropped.
    void disconnected();
    bool is_connected() const { return connected_; }
    // The bytes the PC sent.
    void from_pc(std::span<const std::uint8_t> bytes);

    void set_pc_node_listener(PcNodeListener listener) { pc_node_listener_ = std::move(listener); }
    // The node the PC sends its frames from, once it has sent one that is not a lapENQ.
    std::optional<std::uint8_t> pc_node() const { return pc_node_; }
    const serial::NodeBitmap& bitmap() const { return bitmap_; }

    std::uint64_t frames_to_pc() const { return frames_to_pc_; }
    std::uint64_t frames_from_pc() const { return decoder_.frames(); }
    // Frames from the PC with a bad FCS, malformed, or discarded by its own escapes.
    std::uint64_t bad_frames_from_pc() const {
        return decoder_.bad_fcs() + decoder_.malformed() + decoder_.discarded();
    }

private:
    void from_network(const Frame& frame);
    void from_pc_frame(const Frame& frame);
    void send_to_pc(std::span<const std::uint8_t> bytes);

    Link& network_;
    ToPc to_pc_;
    serial::AdapterStreamDecoder decoder_;
    serial::NodeBitmap bitmap_;
    std::optional<std::uint8_t> pc_node_;
    PcNodeListener pc_node_listener_;
    bool connected_ = false;
    std::uint64_t frames_to_pc_ = 0;
};

} // namespace atalk
