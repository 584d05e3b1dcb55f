#include "atalk/nbp.h"

#include "wire/big_endian.h"

#include <string>
#include <utility>

namespace atalk {

namespace {

constexpr std::uint8_t FUNCTION_SHIFT = 4;
constexpr std::uint8_t COUNT_MASK = 0x0F;

bool is_known_function(std::uint8_t value) {
    return value >= static_cast<std::uint8_t>(NbpFunction::broadcast_request) &&
           value <= static_cast<std::uint8_t>(NbpFunction::forward_request);
}

NbpError as_packet_error(NameError error) {
    switch (error) {
    case NameError::none:
        return NbpError::none;
    case NameError::object_empty:
    case NameError::type_empty:
        return NbpError::name_part_empty;
    default:
        return NbpError::string_too_long;
    }
}

void append_string(std::vector<std::uint8_t>& bytes, const std::string& text) {
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Reads forward through the bytes given and never past them.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool at_end() const { return offset_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - offset_; }

    std::uint8_t byte() { return bytes_[offset_++]; }

    std::uint16_t be16() {
        std::uint16_t value = wire::be16_at(bytes_, offset_).value_or(0);
        offset_ += 2;
        return value;
    }

    // A length-prefixed string; the caller has checked that the length byte is there.
    NbpError string(std::string& text) {
        std::uint8_t length = byte();
        if (length > NBP_NAME_PART_MAX_CHARS) {
            return NbpError::string_too_long;
        }
        if (left() < length) {
            return NbpError::truncated_tuple;
        }
        auto start = bytes_.subspan(offset_, length);
        text.assign(start.begin(), start.end());
        offset_ += length;
        return NbpError::none;
    }

private:
    std::span<const std::uint8_t> bytes_{};
    std::size_t offset_{0};
};

NbpError read_tuple(Reader& reader, NbpTuple& tuple) {
    if (reader.left() < NBP_TUPLE_ADDRESS_BYTES) {
        return NbpError::truncated_tuple;
    }
    tuple.network = reader.be16();
    tuple.node = reader.byte();
    tuple.socket = reader.byte();
    tuple.enumerator = reader.byte();
    for (std::string* part : {&tuple.entity.object, &tuple.entity.type, &tuple.entity.zone}) {
        if (reader.at_end()) {
            return NbpError::truncated_tuple;
        }
        if (NbpError error = reader.string(*part); error != NbpError::none) {
            return error;
        }
    }
    return as_packet_error(check_entity(tuple.entity));
}

} // namespace

std::string_view describe(NbpError error) {
    switch (error) {
    case NbpError::none:
        return "";
    case NbpError::shorter_than_header:
        return "the NBP packet is shorter than its 2-byte header";
    case NbpError::unknown_function:
        return "the NBP function is not BrRq (1), LkUp (2), LkUp-Reply (3) or FwdReq (4)";
    case NbpError::no_tuples:
        return "the NBP packet carries no tuple";
    case NbpError::too_many_tuples:
        return "an NBP packet carries at most 15 tuples";
    case NbpError::truncated_tuple:
        return "the NBP packet ends inside a tuple";
    case NbpError::fewer_tuples_than_count:
        return "the NBP packet holds fewer tuples than its count says";
    case NbpError::bytes_after_tuples:
        return "the NBP packet has bytes after the tuples its count says";
    case NbpError::string_too_long:
        return "an NBP name part has more than 32 characters";
    case NbpError::name_part_empty:
        return "an NBP object or type name is empty";
    case NbpError::packet_too_long:
        return "the NBP packet is longer than the 586 bytes of DDP data";
    }
    return "unknown NBP error";
}

wire::Result<std::vector<std::uint8_t>, NbpError> encode_nbp(const NbpPacket& packet) {
    auto function = static_cast<std::uint8_t>(packet.function);
    if (!is_known_function(function)) {
        return NbpError::unknown_function;
    }
    if (packet.tuples.empty()) {
        return NbpError::no_tuples;
    }
    if (packet.tuples.size() > NBP_MAX_TUPLES) {
        return NbpError::too_many_tuples;
    }
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(function << FUNCTION_SHIFT |
                                              static_cast<std::uint8_t>(packet.tuples.size())));
    bytes.push_back(packet.id);
    for (const NbpTuple& tuple : packet.tuples) {
        if (NbpError error = as_packet_error(check_entity(tuple.entity)); error != NbpError::none) {
            return error;
        }
        auto network = wire::be16_bytes(tuple.network);
        bytes.insert(bytes.end(), network.begin(), network.end());
        bytes.push_back(tuple.node);
        bytes.push_back(tuple.socket);
        bytes.push_back(tuple.enumerator);
        append_string(bytes, tuple.entity.object);
        append_string(bytes, tuple.entity.type);
        append_string(bytes, tuple.entity.zone);
    }
    if (bytes.size() > NBP_MAX_PACKET_BYTES) {
        return NbpError::packet_too_long;
    }
    return bytes;
}

wire::Result<NbpPacket, NbpError> decode_nbp(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > NBP_MAX_PACKET_BYTES) {
        return NbpError::packet_too_long;
    }
    if (bytes.size() < NBP_HEADER_BYTES) {
        return NbpError::shorter_than_header;
    }
    Reader reader(bytes);
    std::uint8_t control = reader.byte();
    auto function = static_cast<std::uint8_t>(control >> FUNCTION_SHIFT);
    auto count = static_cast<std::uint8_t>(control & COUNT_MASK);
    if (!is_known_function(function)) {
        return NbpError::unknown_function;
    }
    if (count == 0) {
        return NbpError::no_tuples;
    }
    NbpPacket packet;
    packet.function = static_cast<NbpFunction>(function);
    packet.id = reader.byte();
    for (std::size_t index = 0; index < count; ++index) {
        if (reader.at_end()) {
            return NbpError::fewer_tuples_than_count;
        }
        NbpTuple tuple;
        if (NbpError error = read_tuple(reader, tuple); error != NbpError::none) {
            return error;
        }
        packet.tuples.push_back(std::move(tuple));
    }
    if (!reader.at_end()) {
        return NbpError::bytes_after_tuples;
    }
    return packet;
}

} // namespace atalk
