#include "tlkwatch/wire_order.h"

namespace tlkwatch {

namespace {

constexpr std::uint8_t WORD = 0x49;   // "I": two bytes change places
constexpr std::uint8_t NUMBER = 0x4C; // "L": four bytes reversed
constexpr std::uint8_t BYTE = 0x42;   // "B": left as it is

constexpr std::uint8_t HEADER[] = {0x49, 0x03, 0x4C, 0x01, 0x00};
constexpr std::uint8_t OPEN_REPLY[] = {0x49, 0x03, 0x4C, 0x01, 0x49, 0x01, 0x00};
constexpr std::uint8_t RESET[] = {0x49, 0x03, 0x00};
constexpr std::uint8_t REQUEST[] = {0x49, 0x03, 0x4C, 0x02, 0x42, 0x00};
constexpr std::uint8_t FETCH[] = {0x49, 0x03, 0x4C, 0x01, 0x49, 0x02, 0x00};
constexpr std::uint8_t TEXT[] = {0x49, 0x03, 0x4C, 0x01, 0x49, 0x02, 0x42, 0x00};
constexpr std::uint8_t BEGIN_REQUEST[] = {0x49, 0x02, 0x4C, 0x01, 0x00};
constexpr std::uint8_t TWO_WORDS[] = {0x49, 0x02, 0x00};
constexpr std::uint8_t QUERY_IDS_REQUEST[] = {0x49, 0x02, 0x4C, 0x02, 0x00};
constexpr std::uint8_t QUERY_IDS_ANSWER[] = {0x49, 0x02, 0x4C, 0x02, 0x49, 0x02, 0x4C, 0x02, 0x00};
constexpr std::uint8_t GET_MAIL[] = {0x49, 0x02, 0x4C, 0x04, 0x49, 0x03, 0x00};

constexpr const std::uint8_t* WIRE_FORMATS[WIRE_FORMAT_COUNT] = {
    HEADER,            // 0 MC_OPEN
    OPEN_REPLY,        // 1 MC_OPEN_REPLY
    HEADER,            // 2 MC_PROBE
    HEADER,            // 3 MC_PROBE_REPLY
    RESET,             // 4 MC_RESET
    REQUEST,           // 5 MC_REQUEST (header only)
    HEADER,            // 6 MC_ACK
    HEADER,            // 7 MC_NEXT
    HEADER,            // 8 MC_NEXT_REPLY
    FETCH,             // 9 MC_FETCH
    TEXT,              // 10 MC_TEXT (header only)
    BEGIN_REQUEST,     // 11 REQ_BEGIN request
    TWO_WORDS,         // 12 REQ_BEGIN answer
    QUERY_IDS_REQUEST, // 13 REQ_QUERY_IDS request
    QUERY_IDS_ANSWER,  // 14 REQ_QUERY_IDS answer
    TWO_WORDS,         // 15 REQ_GET_NOTICE request
    TWO_WORDS,         // 16 REQ_GET_NOTICE answer
    GET_MAIL,          // 17 REQ_GET_MAIL request
    GET_MAIL,          // 18 REQ_GET_MAIL answer
};

void exchange(std::uint8_t* a, std::uint8_t* b) {
    const std::uint8_t kept = *a;
    *a = *b;
    *b = kept;
}

} // namespace

const std::uint8_t* wire_format(std::uint8_t index) {
    return index < WIRE_FORMAT_COUNT ? WIRE_FORMATS[index] : nullptr;
}

void convert_wire_order(std::uint8_t* data, std::uint8_t index) {
    if (const std::uint8_t* format = wire_format(index))
        apply_wire_format(data, format);
}

void apply_wire_format(std::uint8_t* data, const std::uint8_t* format) {
    const std::uint8_t* cursor = format;
    std::uint8_t* position = data;
    // A 0 letter or a 0 count ends the format; a "B" right before the terminator reads the
    // terminator as its count.
    while (cursor[0] != 0 && cursor[1] != 0) {
        const std::uint8_t letter = cursor[0];
        for (std::uint8_t unit = 0; unit < cursor[1]; ++unit) {
            if (letter == WORD) {
                exchange(position, position + 1);
                position += 2;
            } else if (letter == NUMBER) {
                exchange(position, position + 3);
                exchange(position + 1, position + 2);
                position += 4;
            } else if (letter == BYTE) {
                position += 1;
            }
        }
        cursor += 2;
    }
}

} // namespace tlkwatch
