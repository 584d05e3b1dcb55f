// Every number in a mail-center packet travels most significant byte first; TLKWATCH builds
// and reads packets in place in host order. One table-driven routine turns a stretch of a
// packet between the two orders; since it only exchanges bytes, it is its own inverse.
#pragma once

#include <cstdint>

namespace tlkwatch {

// Indexes 0..10: the header of each packet type (the index is the type); 11..18: the request
// sub-bodies at body offset 14, as request/answer pairs.
constexpr std::uint8_t WIRE_FORMAT_COUNT = 19;
constexpr std::uint8_t FORMAT_BEGIN_REQUEST = 11;
constexpr std::uint8_t FORMAT_BEGIN_ANSWER = 12;
constexpr std::uint8_t FORMAT_QUERY_IDS_REQUEST = 13;
constexpr std::uint8_t FORMAT_QUERY_IDS_ANSWER = 14;
constexpr std::uint8_t FORMAT_GET_NOTICE_REQUEST = 15;
constexpr std::uint8_t FORMAT_GET_NOTICE_ANSWER = 16;
constexpr std::uint8_t FORMAT_GET_MAIL_REQUEST = 17;
constexpr std::uint8_t FORMAT_GET_MAIL_ANSWER = 18;

// The stored bytes of one format: (letter, count) pairs ended by a 0.
const std::uint8_t* wire_format(std::uint8_t index);

// Converts in place the bytes that format `index` covers from `data` on. An index outside the
// table converts nothing.
void convert_wire_order(std::uint8_t* data, std::uint8_t index);
// The same with the format's bytes given.
void apply_wire_format(std::uint8_t* data, const std::uint8_t* format);

} // namespace tlkwatch
