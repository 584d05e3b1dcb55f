#include "atalk/serial_framing.h"

#include "atalk/llap.h"

namespace atalk {

namespace {

// The table-driven form of the LocalTalk CRC: reg = table[(reg ^ byte) & 0xFF] ^ (reg >> 8).
constexpr std::array<std::uint16_t, 256> make_fcs_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) != 0 ? (reg >> 1) ^ 0x8408u : reg >> 1;
        table[i] = static_cast<std::uint16_t>(reg);
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> FCS_TABLE = make_fcs_table();

constexpr std::size_t FCS_SIZE = 2;

} // namespace

std::uint16_t llap_fcs_register(std::span<const std::uint8_t> bytes) {
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t byte : bytes)
        reg = static_cast<std::uint16_t>(FCS_TABLE[(reg ^ byte) & 0xFFu] ^ (reg >> 8));
    return reg;
}

std::uint16_t llap_fcs(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(~llap_fcs_register(bytes));
}

namespace serial {

namespace {

void append_fcs(std::vector<std::uint8_t>& out, const Frame& frame) {
    const std::uint16_t fcs = llap_fcs(frame);
    out.push_back(static_cast<std::uint8_t>(fcs & 0xFFu));
    out.push_back(static_cast<std::uint8_t>(fcs >> 8));
}

} // namespace

void NodeBitmap::set(std::uint8_t node) {
    if (node == LLAP_NODE_UNKNOWN || node == LLAP_NODE_BROADCAST)
        return;
    bytes_[node / 8] = static_cast<std::uint8_t>(bytes_[node / 8] | (1u << (node % 8)));
}

void NodeBitmap::clear(std::uint8_t node) {
    bytes_[node / 8] = static_cast<std::uint8_t>(bytes_[node / 8] & ~(1u << (node % 8)));
}

std::vector<std::uint8_t> noops(std::size_t count) {
    return std::vector<std::uint8_t>(count, NOOP);
}

std::vector<std::uint8_t> transmit_command(const Frame& frame) {
    std::vector<std::uint8_t> out;
    out.reserve(1 + frame.size() + FCS_SIZE);
    out.push_back(TRANSMIT);
    out.insert(out.end(), frame.begin(), frame.end());
    append_fcs(out, frame);
    return out;
}

std::vector<std::uint8_t> bitmap_command(const NodeBitmap& bitmap) {
    std::vector<std::uint8_t> out;
    out.push_back(SET_BITMAP);
    out.insert(out.end(), bitmap.bytes().begin(), bitmap.bytes().end());
    return out;
}

std::vector<std::uint8_t> features_command(std::uint8_t features) {
    return {SET_FEATURES, features};
}

std::vector<std::uint8_t> adapter_frame(const Frame& frame) {
    std::vector<std::uint8_t> body = frame;
    append_fcs(body, frame);
    std::vector<std::uint8_t> out;
    out.reserve(body.size() * 2 + 2);
    for (std::uint8_t byte : body) {
        out.push_back(byte);
        if (byte == ESCAPE)
            out.push_back(ESCAPED_ZERO);
    }
    out.push_back(ESCAPE);
    out.push_back(FRAME_DONE);
    return out;
}

void AdapterStreamDecoder::reset() {
    pending_.clear();
    escape_ = false;
    overlong_ = false;
}

void AdapterStreamDecoder::feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        if (!escape_) {
            if (byte == ESCAPE) {
                escape_ = true;
                continue;
            }
        } else {
            escape_ = false;
            if (byte != ESCAPED_ZERO) {
                if (byte == FRAME_DONE) {
                    finish();
                } else {
                    // Framing error, abort, failed CRC, or an escape no adapter sends: what
                    // came before is no frame.
                    ++discarded_;
                    reset();
                }
                continue;
            }
            byte = 0x00;
        }
        // Bytes past the largest frame are not kept; the frame is refused at its end.
        if (pending_.size() < LLAP_MAX_FRAME + FCS_SIZE)
            pending_.push_back(byte);
        else
            overlong_ = true;
    }
}

void AdapterStreamDecoder::finish() {
    if (overlong_ || pending_.size() < LLAP_HEADER_SIZE + FCS_SIZE) {
        ++malformed_;
        reset();
        return;
    }
    if (llap_fcs_register(pending_) != LLAP_FCS_RESIDUE) {
        ++bad_fcs_;
        reset();
        return;
    }
    pending_.resize(pending_.size() - FCS_SIZE);
    ++frames_;
    const Frame frame = std::move(pending_);
    reset();
    receiver_(frame);
}

} // namespace serial
} // namespace atalk
