// The conversion of packet bodies between host and wire order: what each format of the table
// holds and how far it reaches, the exact exchanges of the header and sub-body formats, that a
// second conversion gives the bytes back, and how a format ends.
#include "tlkwatch/state.h"
#include "tlkwatch/wire_order.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tlkwatch;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t I = 0x49, L = 0x4C, B = 0x42;

// A buffer whose bytes all differ, so that every exchange shows.
Bytes distinct(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(0x10 + i);
    return out;
}

TEST(WireOrder, HeaderOfAnOpenGoesToHostOrderAndBack) {
    const Bytes wire = {0x00, 0x00, 0x12, 0x34, 0x00, 0x05, 0x00, 0x00, 0x00, 0x2A, 0xE1, 0xE2};
    const Bytes host = {0x00, 0x00, 0x34, 0x12, 0x05, 0x00, 0x2A, 0x00, 0x00, 0x00, 0xE1, 0xE2};
    Bytes body = wire;
    convert_wire_order(body.data(), MC_OPEN);
    EXPECT_EQ(body, host) << "type 0, session 0x1234, version 5, 42; the bytes behind untouched";
    convert_wire_order(body.data(), MC_OPEN);
    EXPECT_EQ(body, wire);
}

struct StoredCase {
    std::uint8_t index;
    Bytes stored; // up to and including the terminating 0
    std::size_t covered;
};

const StoredCase STORED[] = {
    {0, {I, 3, L, 1, 0}, 10},
    {1, {I, 3, L, 1, I, 1, 0}, 12},
    {2, {I, 3, L, 1, 0}, 10},
    {3, {I, 3, L, 1, 0}, 10},
    {4, {I, 3, 0}, 6},
    {5, {I, 3, L, 2, B, 0}, 14},
    {6, {I, 3, L, 1, 0}, 10},
    {7, {I, 3, L, 1, 0}, 10},
    {8, {I, 3, L, 1, 0}, 10},
    {9, {I, 3, L, 1, I, 2, 0}, 14},
    {10, {I, 3, L, 1, I, 2, B, 0}, 14},
    {11, {I, 2, L, 1, 0}, 8},
    {12, {I, 2, 0}, 4},
    {13, {I, 2, L, 2, 0}, 12},
    {14, {I, 2, L, 2, I, 2, L, 2, 0}, 24},
    {15, {I, 2, 0}, 4},
    {16, {I, 2, 0}, 4},
    {17, {I, 2, L, 4, I, 3, 0}, 26},
    {18, {I, 2, L, 4, I, 3, 0}, 26},
};

TEST(WireOrder, EveryFormatHoldsItsPairsAndChangesExactlyTheBytesItCovers) {
    for (const StoredCase& c : STORED) {
        SCOPED_TRACE("format " + std::to_string(c.index));
        const std::uint8_t* format = wire_format(c.index);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(Bytes(format, format + c.stored.size()), c.stored);

        const Bytes before = distinct(48);
        Bytes body = before;
        convert_wire_order(body.data(), c.index);
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (i < c.covered)
                EXPECT_NE(body[i], before[i]) << "byte " << i << " is inside the format";
            else
                EXPECT_EQ(body[i], before[i]) << "byte " << i << " is behind the format";
        }
    }
}

struct ExchangeCase {
    const char* label;
    std::uint8_t index;
    std::size_t at; // where in the body the format is applied
    // Which byte of the stretch ends up at each position of it.
    std::vector<std::size_t> from;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.label;
}

class Exchanges : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchanges, WordsSwapNumbersReverseAndTheSecondConversionUndoesTheFirst) {
    const ExchangeCase& c = GetParam();
    const Bytes before = distinct(48);
    Bytes expected = before;
    for (std::size_t i = 0; i < c.from.size(); ++i)
        expected[c.at + i] = before[c.at + c.from[i]];

    Bytes body = before;
    convert_wire_order(body.data() + c.at, c.index);
    EXPECT_EQ(body, expected);
    convert_wire_order(body.data() + c.at, c.index);
    EXPECT_EQ(body, before);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Exchanges,
    ::testing::Values(
        // The request header: the sub-body from 14 on keeps its order.
        ExchangeCase{
            "RequestHeader", MC_REQUEST, 0, {1, 0, 3, 2, 5, 4, 9, 8, 7, 6, 13, 12, 11, 10}},
        // The text header: the text from 14 on is not touched.
        ExchangeCase{"TextHeader", MC_TEXT, 0, {1, 0, 3, 2, 5, 4, 9, 8, 7, 6, 11, 10, 13, 12}},
        ExchangeCase{"QueryIdsAnswerAt14", FORMAT_QUERY_IDS_ANSWER, 14, {1,  0,  3,  2,  7,  6,
                                                                         5,  4,  11, 10, 9,  8,
                                                                         13, 12, 15, 14, 19, 18,
                                                                         17, 16, 23, 22, 21, 20}},
        ExchangeCase{"GetMailRequestAt14", FORMAT_GET_MAIL_REQUEST, 14, {1,  0,  3,  2,  7,  6,  5,
                                                                         4,  11, 10, 9,  8,  15, 14,
                                                                         13, 12, 19, 18, 17, 16, 21,
                                                                         20, 23, 22, 25, 24}}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

struct EndCase {
    const char* label;
    Bytes format;
    std::vector<std::size_t> from; // as in ExchangeCase, from the body's start
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.label;
}

class FormatEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(FormatEnd, StopsWhereThePairsSayAndLeavesTheRest) {
    const EndCase& c = GetParam();
    const Bytes before = distinct(16);
    Bytes expected = before;
    for (std::size_t i = 0; i < c.from.size(); ++i)
        expected[i] = before[c.from[i]];
    Bytes body = before;
    apply_wire_format(body.data(), c.format.data());
    EXPECT_EQ(body, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FormatEnd,
    ::testing::Values(
        // Pairs after a 0 count are never read.
        EndCase{"ZeroCountEndsIt", {I, 1, L, 0, I, 1, 0}, {1, 0}},
        EndCase{"ZeroLetterEndsItWhateverItsCount", {I, 1, 0, 3, I, 1, 0}, {1, 0}},
        EndCase{"ByteUnitsMoveOnUnchanged", {B, 3, I, 1, 0}, {0, 1, 2, 4, 3}},
        // A letter that is no unit changes nothing and does not move the position.
        EndCase{"UnknownLetterStaysInPlace", {0x58, 3, I, 1, 0}, {1, 0}}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(WireOrder, AnIndexOutsideTheTableConvertsNothing) {
    for (const std::uint8_t index : {std::uint8_t{WIRE_FORMAT_COUNT}, std::uint8_t{0xFF}}) {
        EXPECT_EQ(wire_format(index), nullptr);
        const Bytes before = distinct(48);
        Bytes body = before;
        convert_wire_order(body.data(), index);
        EXPECT_EQ(body, before) << "index " << int{index};
    }
}

} // namespace
