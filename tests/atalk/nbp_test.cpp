#include "atalk/entity.h"
#include "atalk/nbp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace atalk {
namespace {

// Names parametrised cases after the `label` of their table row, and prints a row as its label,
// so that a failure and the test list say which row.
struct Label {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.label;
    }
};

template <class Row>
requires requires(const Row& row) {
    row.label;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.label;
}

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// A length-prefixed string as NBP puts it on the wire.
Bytes counted(const std::string& text) {
    Bytes bytes{static_cast<std::uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// One tuple on the wire: network 0x1234, node 0x2A, socket 0xFD, enumerator 0.
Bytes tuple_bytes(const std::string& object, const std::string& type, const std::string& zone) {
    return Bytes{0x12, 0x34, 0x2A, 0xFD, 0x00} + counted(object) + counted(type) + counted(zone);
}

const Bytes ONE_TUPLE = tuple_bytes("Bob", "Mailbox", "*");

NbpTuple tuple(std::uint16_t network, std::uint8_t node, std::uint8_t socket,
               std::uint8_t enumerator, Entity entity) {
    return NbpTuple{network, node, socket, enumerator, std::move(entity)};
}

void expect_same(const NbpPacket& got, const NbpPacket& want) {
    EXPECT_EQ(got.function, want.function);
    EXPECT_EQ(got.id, want.id);
    ASSERT_EQ(got.tuples.size(), want.tuples.size());
    for (std::size_t i = 0; i < want.tuples.size(); ++i) {
        SCOPED_TRACE("tuple " + std::to_string(i));
        EXPECT_EQ(got.tuples[i].network, want.tuples[i].network);
        EXPECT_EQ(got.tuples[i].node, want.tuples[i].node);
        EXPECT_EQ(got.tuples[i].socket, want.tuples[i].socket);
        EXPECT_EQ(got.tuples[i].enumerator, want.tuples[i].enumerator);
        EXPECT_EQ(got.tuples[i].entity.object, want.tuples[i].entity.object);
        EXPECT_EQ(got.tuples[i].entity.type, want.tuples[i].entity.type);
        EXPECT_EQ(got.tuples[i].entity.zone, want.tuples[i].entity.zone);
    }
}

// ---- The packet --------------------------------------------------------------------------

TEST(NbpLookupOnTheWire, IsTheBytesTheProtocolLaysOut) {
    // LkUp (function 2) with one tuple, NBP id 7: the requester at network 0x1234, node 0x2A,
    // socket 0xFD, enumerator 0, looking for =:Mailbox@*.
    const Bytes wire = {0x21, 0x07, 0x12, 0x34, 0x2A, 0xFD, 0x00, 0x01, '=', 0x07,
                        'M',  'a',  'i',  'l',  'b',  'o',  'x',  0x01, '*'};
    NbpPacket lookup{NbpFunction::lookup, 7, {tuple(0x1234, 0x2A, 0xFD, 0, {"=", "Mailbox", "*"})}};

    auto encoded = encode_nbp(lookup);
    ASSERT_TRUE(encoded) << describe(encoded.error());
    EXPECT_EQ(*encoded, wire);

    auto decoded = decode_nbp(wire);
    ASSERT_TRUE(decoded) << describe(decoded.error());
    expect_same(*decoded, lookup);
}

struct RoundTrip {
    const char* label;
    NbpPacket packet;
};

class NbpRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(NbpRoundTrip, DecodesToWhatWasEncoded) {
    const NbpPacket& packet = GetParam().packet;
    auto encoded = encode_nbp(packet);
    ASSERT_TRUE(encoded) << describe(encoded.error());
    EXPECT_EQ((*encoded)[0] >> 4, static_cast<int>(packet.function));
    EXPECT_EQ((*encoded)[0] & 0x0F, static_cast<int>(packet.tuples.size()));
    auto decoded = decode_nbp(*encoded);
    ASSERT_TRUE(decoded) << describe(decoded.error());
    expect_same(*decoded, packet);
}

const std::string LONGEST(32, 'x');

INSTANTIATE_TEST_SUITE_P(
    EachFunction, NbpRoundTrip,
    ::testing::Values(
        RoundTrip{"BroadcastRequest",
                  {NbpFunction::broadcast_request, 1, {tuple(5, 9, 2, 0, {"=", "=", "Sales"})}}},
        RoundTrip{"Lookup",
                  {NbpFunction::lookup, 0xFF, {tuple(0, 0x81, 2, 0, {"Bob", "Mailbox", "*"})}}},
        RoundTrip{"LookupReplyOfSeveral",
                  {NbpFunction::lookup_reply,
                   0x42,
                   {tuple(0xFEDC, 0x10, 0x80, 0, {"Bob", "Mailbox", ""}),
                    tuple(0x0102, 0xFE, 0xFE, 3, {"Caf\xE9 \x80\xFF", "Mail Box", "Zone A"}),
                    tuple(0xFFFF, 0x01, 0x7F, 0xFF, {LONGEST, LONGEST, LONGEST})}}},
        RoundTrip{"ForwardRequest",
                  {NbpFunction::forward_request, 9, {tuple(7, 200, 2, 0, {"A", "B", "C"})}}},
        RoundTrip{"FifteenTuples",
                  {NbpFunction::lookup_reply, 3,
                   std::vector<NbpTuple>(15, tuple(1, 2, 3, 4, {"o", "t", "z"}))}}),
    Label());

// Six tuples laid out to fill the 586 bytes of DDP data exactly: five of the largest (104
// bytes each) and one of 64.
NbpPacket packet_of_bytes(std::size_t total) {
    NbpPacket packet{NbpFunction::lookup_reply, 1, {}};
    for (int i = 0; i < 5; ++i) {
        packet.tuples.push_back(tuple(1, 2, 3, 0, {LONGEST, LONGEST, LONGEST}));
    }
    std::size_t last_zone = total - 2 - 5 * 104 - (5 + 3 + 32 + 24);
    packet.tuples.push_back(
        tuple(1, 2, 3, 0, {LONGEST, std::string(24, 't'), std::string(last_zone, 'z')}));
    return packet;
}

TEST(NbpPacketSize, TheLargestDatagramFitsAndOneByteMoreIsRefused) {
    auto largest = encode_nbp(packet_of_bytes(NBP_MAX_PACKET_BYTES));
    ASSERT_TRUE(largest) << describe(largest.error());
    EXPECT_EQ(largest->size(), NBP_MAX_PACKET_BYTES);
    EXPECT_TRUE(decode_nbp(*largest));

    auto over = encode_nbp(packet_of_bytes(NBP_MAX_PACKET_BYTES + 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), NbpError::packet_too_long);

    Bytes longer = *largest;
    longer.push_back(0);
    auto decoded = decode_nbp(longer);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), NbpError::packet_too_long);
}

struct BadWire {
    const char* label;
    Bytes bytes;
    NbpError error;
};

class NbpDecodeRefuses : public ::testing::TestWithParam<BadWire> {};

TEST_P(NbpDecodeRefuses, WithTheErrorThatNamesTheProblem) {
    const BadWire& bad = GetParam();
    // An exact-size copy, so that a read past the end is a read outside the allocation.
    Bytes exact(bad.bytes.begin(), bad.bytes.end());
    auto decoded = decode_nbp(exact);
    ASSERT_FALSE(decoded) << "accepted";
    EXPECT_EQ(decoded.error(), bad.error) << describe(decoded.error());
    EXPECT_FALSE(describe(decoded.error()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Wire, NbpDecodeRefuses,
    ::testing::Values(
        BadWire{"Empty", {}, NbpError::shorter_than_header},
        BadWire{"OnlyTheFunctionByte", {0x21}, NbpError::shorter_than_header},
        BadWire{"FunctionZero", Bytes{0x01, 7} + ONE_TUPLE, NbpError::unknown_function},
        BadWire{"FunctionFive", Bytes{0x51, 7} + ONE_TUPLE, NbpError::unknown_function},
        BadWire{"FunctionFifteen", Bytes{0xF1, 7} + ONE_TUPLE, NbpError::unknown_function},
        BadWire{"CountZero", Bytes{0x20, 7}, NbpError::no_tuples},
        BadWire{"CountOneNoTuple", Bytes{0x21, 7}, NbpError::fewer_tuples_than_count},
        BadWire{"CountTwoOneTuple", Bytes{0x22, 7} + ONE_TUPLE, NbpError::fewer_tuples_than_count},
        BadWire{"CountOneTwoTuples", Bytes{0x21, 7} + ONE_TUPLE + ONE_TUPLE,
                NbpError::bytes_after_tuples},
        BadWire{"OneByteAfterTheTuple", Bytes{0x31, 7} + ONE_TUPLE + Bytes{0},
                NbpError::bytes_after_tuples},
        BadWire{"AddressCutShort", Bytes{0x21, 7, 0x12, 0x34, 0x2A, 0xFD},
                NbpError::truncated_tuple},
        BadWire{"NoObjectLength", Bytes{0x21, 7, 0x12, 0x34, 0x2A, 0xFD, 0},
                NbpError::truncated_tuple},
        BadWire{"ObjectCutShort", Bytes{0x21, 7, 0x12, 0x34, 0x2A, 0xFD, 0, 3, 'B', 'o'},
                NbpError::truncated_tuple},
        BadWire{"NoZoneLength",
                Bytes{0x21, 7, 0x12, 0x34, 0x2A, 0xFD, 0} + counted("Bob") + counted("Mailbox"),
                NbpError::truncated_tuple},
        BadWire{"ZoneCutShort", Bytes{0x21, 7} + Bytes(ONE_TUPLE.begin(), ONE_TUPLE.end() - 1),
                NbpError::truncated_tuple},
        BadWire{"SecondTupleCutShort",
                Bytes{0x32, 7} + ONE_TUPLE + Bytes(ONE_TUPLE.begin(), ONE_TUPLE.begin() + 4),
                NbpError::truncated_tuple},
        BadWire{"ObjectOf33", Bytes{0x21, 7} + tuple_bytes(std::string(33, 'o'), "t", "*"),
                NbpError::string_too_long},
        BadWire{"TypeOf33", Bytes{0x21, 7} + tuple_bytes("o", std::string(33, 't'), "*"),
                NbpError::string_too_long},
        BadWire{"ZoneOf33", Bytes{0x21, 7} + tuple_bytes("o", "t", std::string(33, 'z')),
                NbpError::string_too_long},
        BadWire{"LengthByteOfFFWithFewBytes", Bytes{0x21, 7, 0x12, 0x34, 0x2A, 0xFD, 0, 0xFF, 'B'},
                NbpError::string_too_long},
        BadWire{"EmptyObject", Bytes{0x21, 7} + tuple_bytes("", "Mailbox", "*"),
                NbpError::name_part_empty},
        BadWire{"EmptyTypeInSecondTuple", Bytes{0x32, 7} + ONE_TUPLE + tuple_bytes("Bob", "", "*"),
                NbpError::name_part_empty},
        BadWire{"Over586Bytes", Bytes{0x21, 7} + ONE_TUPLE + Bytes(600, 0),
                NbpError::packet_too_long}),
    Label());

TEST(NbpDecode, RefusesEveryCutOfAGoodPacketWithoutReadingPastIt) {
    auto good = encode_nbp({NbpFunction::lookup_reply,
                            4,
                            {tuple(1, 2, 3, 0, {"Bob", "Mailbox", "Sales"}),
                             tuple(4, 5, 6, 1, {"Ann", "Mailbox", ""})}});
    ASSERT_TRUE(good);
    for (std::size_t size = 0; size < good->size(); ++size) {
        Bytes cut(good->begin(), good->begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(decode_nbp(cut)) << "a cut to " << size << " bytes was accepted";
    }
}

struct BadPacket {
    const char* label;
    NbpPacket packet;
    NbpError error;
};

class NbpEncodeRefuses : public ::testing::TestWithParam<BadPacket> {};

TEST_P(NbpEncodeRefuses, AndWritesNothing) {
    const BadPacket& bad = GetParam();
    auto encoded = encode_nbp(bad.packet);
    ASSERT_FALSE(encoded) << "encoded";
    EXPECT_EQ(encoded.error(), bad.error) << describe(encoded.error());
}

const NbpTuple GOOD_TUPLE = tuple(1, 2, 3, 0, {"Bob", "Mailbox", "*"});

INSTANTIATE_TEST_SUITE_P(
    Packets, NbpEncodeRefuses,
    ::testing::Values(
        BadPacket{"NoTuples", {NbpFunction::lookup, 1, {}}, NbpError::no_tuples},
        BadPacket{"SixteenTuples",
                  {NbpFunction::lookup_reply, 1, std::vector<NbpTuple>(16, GOOD_TUPLE)},
                  NbpError::too_many_tuples},
        BadPacket{"FunctionZero",
                  {static_cast<NbpFunction>(0), 1, {GOOD_TUPLE}},
                  NbpError::unknown_function},
        BadPacket{"FunctionSixteenLosesItsNibble",
                  {static_cast<NbpFunction>(0x12), 1, {GOOD_TUPLE}},
                  NbpError::unknown_function},
        BadPacket{"ObjectOf33",
                  {NbpFunction::lookup_reply,
                   1,
                   {GOOD_TUPLE, tuple(1, 2, 3, 0, {std::string(33, 'o'), "t", "*"})}},
                  NbpError::string_too_long},
        BadPacket{"TypeOf33",
                  {NbpFunction::lookup, 1, {tuple(1, 2, 3, 0, {"o", std::string(33, 't'), "*"})}},
                  NbpError::string_too_long},
        BadPacket{"ZoneOf33",
                  {NbpFunction::lookup, 1, {tuple(1, 2, 3, 0, {"o", "t", std::string(33, 'z')})}},
                  NbpError::string_too_long},
        BadPacket{"ObjectEmpty",
                  {NbpFunction::lookup, 1, {tuple(1, 2, 3, 0, {"", "Mailbox", "*"})}},
                  NbpError::name_part_empty},
        BadPacket{"TypeEmpty",
                  {NbpFunction::lookup, 1, {tuple(1, 2, 3, 0, {"Bob", "", "*"})}},
                  NbpError::name_part_empty},
        BadPacket{"SixLargestTuples",
                  {NbpFunction::lookup_reply, 1,
                   std::vector<NbpTuple>(6, tuple(1, 2, 3, 0, {LONGEST, LONGEST, LONGEST}))},
                  NbpError::packet_too_long}),
    Label());

// ---- Names and matching ------------------------------------------------------------------

struct Match {
    const char* label;
    Entity pattern;
    Entity name;
    bool matches;
};

class EntityMatching : public ::testing::TestWithParam<Match> {};

TEST_P(EntityMatching, FollowsNbpRules) {
    const Match& row = GetParam();
    EXPECT_EQ(entity_matches(row.pattern, row.name), row.matches);
}

INSTANTIATE_TEST_SUITE_P(
    WildcardsAndCase, EntityMatching,
    ::testing::Values(
        Match{"Same", {"Bob", "Mailbox", "*"}, {"Bob", "Mailbox", "*"}, true},
        Match{"ObjectInOtherCase", {"bOB", "Mailbox", "*"}, {"Bob", "Mailbox", "*"}, true},
        Match{"TypeInOtherCase", {"Bob", "MAILBOX", "*"}, {"Bob", "mailbox", "*"}, true},
        Match{"AnyObject", {"=", "Mailbox", "*"}, {"Bob", "Mailbox", "*"}, true},
        Match{"AnyType", {"Bob", "=", "*"}, {"Bob", "Mailbox", "*"}, true},
        Match{"AnyObjectAndType", {"=", "=", "*"}, {"Caf\xE9", "X", "*"}, true},
        Match{"AnyObjectOtherType", {"=", "Printer", "*"}, {"Bob", "Mailbox", "*"}, false},
        Match{"AnyTypeOtherObject", {"Ann", "=", "*"}, {"Bob", "Mailbox", "*"}, false},
        Match{"OtherObject", {"Ann", "Mailbox", "*"}, {"Bob", "Mailbox", "*"}, false},
        Match{"OtherType", {"Bob", "Printer", "*"}, {"Bob", "Mailbox", "*"}, false},
        Match{"PrefixOnly", {"Bo", "Mailbox", "*"}, {"Bob", "Mailbox", "*"}, false},
        Match{"LongerThanTheName", {"Bobby", "Mailbox", "*"}, {"Bob", "Mailbox", "*"}, false},
        Match{"ZoneIsNotCompared", {"Bob", "Mailbox", "Sales"}, {"Bob", "Mailbox", "East"}, true},
        Match{"EqualsInANameIsNoWildcard", {"Bob", "Mailbox", "*"}, {"=", "Mailbox", "*"}, false},
        Match{
            "EqualsInsideAPatternIsLiteral", {"B=", "Mailbox", "*"}, {"Bo", "Mailbox", "*"}, false},
        Match{"HighBytesSame", {"Caf\xE9", "M", "*"}, {"Caf\xE9", "M", "*"}, true},
        Match{"HighBytesNotFolded", {"Caf\xE9", "M", "*"}, {"Caf\xC9", "M", "*"}, false},
        Match{"AtIsNotBacktick", {"a@", "M", "*"}, {"a`", "M", "*"}, false},
        Match{"BracketIsNotBrace", {"a[", "M", "*"}, {"a{", "M", "*"}, false},
        Match{"CaretIsNotTilde", {"a^", "M", "*"}, {"a~", "M", "*"}, false}),
    Label());

TEST(EntityWildcards, OnlyEqualsAsObjectOrTypeMakesAPattern) {
    EXPECT_TRUE(has_wildcard({"=", "Mailbox", "*"}));
    EXPECT_TRUE(has_wildcard({"Bob", "=", "Sales"}));
    EXPECT_FALSE(has_wildcard({"Bob", "Mailbox", "*"}));
    EXPECT_FALSE(has_wildcard({"B=b", "==", "="}));
}

struct ZoneCase {
    const char* label;
    std::string requested;
    bool router_heard;
    std::string own_zone;
    bool answers;
};

class ZoneRule : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneRule, DecidesWhetherANodeAnswers) {
    const ZoneCase& row = GetParam();
    EXPECT_EQ(zone_answers(row.requested, row.router_heard, row.own_zone), row.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneRule,
    ::testing::Values(ZoneCase{"NoRouterOtherZone", "East", false, "Sales", true},
                      ZoneCase{"NoRouterStar", "*", false, "Sales", true},
                      ZoneCase{"NoRouterEmpty", "", false, "", true},
                      ZoneCase{"NoRouterNoOwnZone", "East", false, "", true},
                      ZoneCase{"RouterStar", "*", true, "Sales", true},
                      ZoneCase{"RouterEmpty", "", true, "Sales", true},
                      ZoneCase{"RouterOwnZone", "Sales", true, "Sales", true},
                      ZoneCase{"RouterOwnZoneOtherCase", "sALES", true, "Sales", true},
                      ZoneCase{"RouterOtherZone", "East", true, "Sales", false},
                      ZoneCase{"RouterPrefixOfOwnZone", "Sale", true, "Sales", false},
                      ZoneCase{"RouterOwnZoneUnknown", "Sales", true, "", false},
                      ZoneCase{"RouterEqualsIsNoZoneWildcard", "=", true, "Sales", false},
                      ZoneCase{"RouterHighBytesNotFolded", "Z\xE9", true, "Z\xC9", false}),
    Label());

// ---- The tool syntax ---------------------------------------------------------------------

struct GoodEntity {
    const char* label;
    std::string text;
    Entity entity;
    std::string formatted;
};

class EntityParses : public ::testing::TestWithParam<GoodEntity> {};

TEST_P(EntityParses, IntoItsPartsAndFormatsBack) {
    const GoodEntity& good = GetParam();
    auto parsed = parse_entity(good.text);
    ASSERT_TRUE(parsed) << describe(parsed.error());
    EXPECT_EQ(parsed->object, good.entity.object);
    EXPECT_EQ(parsed->type, good.entity.type);
    EXPECT_EQ(parsed->zone, good.entity.zone);
    EXPECT_EQ(format_entity(*parsed), good.formatted);
    auto again = parse_entity(good.formatted);
    ASSERT_TRUE(again) << describe(again.error());
    EXPECT_EQ(format_entity(*again), good.formatted);
}

INSTANTIATE_TEST_SUITE_P(
    ToolSyntax, EntityParses,
    ::testing::Values(
        GoodEntity{"ZoneLeftOut", "Bob:Mailbox", {"Bob", "Mailbox", "*"}, "Bob:Mailbox@*"},
        GoodEntity{
            "WithZone", "Bob:Mailbox@Sales", {"Bob", "Mailbox", "Sales"}, "Bob:Mailbox@Sales"},
        GoodEntity{"AllWildcards", "=:=@*", {"=", "=", "*"}, "=:=@*"},
        GoodEntity{"SpacesKept",
                   "Bob Smith:Mail Box@Zone A",
                   {"Bob Smith", "Mail Box", "Zone A"},
                   "Bob Smith:Mail Box@Zone A"},
        GoodEntity{"AtInTheZone",
                   "Bob:Mailbox@East@Two",
                   {"Bob", "Mailbox", "East@Two"},
                   "Bob:Mailbox@East@Two"},
        GoodEntity{"ColonInTheType", "Bob:Mail:Box", {"Bob", "Mail:Box", "*"}, "Bob:Mail:Box@*"},
        GoodEntity{"EightBitText",
                   "Caf\xE9:\x80\xFF@Z\xC9",
                   {"Caf\xE9", "\x80\xFF", "Z\xC9"},
                   "Caf\xE9:\x80\xFF@Z\xC9"},
        GoodEntity{"PartsOf32",
                   LONGEST + ":" + LONGEST + "@" + LONGEST,
                   {LONGEST, LONGEST, LONGEST},
                   LONGEST + ":" + LONGEST + "@" + LONGEST}),
    Label());

struct BadEntity {
    const char* label;
    std::string text;
    NameError error;
    std::string message_part;
};

class EntityRefused : public ::testing::TestWithParam<BadEntity> {};

TEST_P(EntityRefused, WithAClearError) {
    const BadEntity& bad = GetParam();
    auto parsed = parse_entity(bad.text);
    ASSERT_FALSE(parsed) << "accepted";
    EXPECT_EQ(parsed.error(), bad.error) << describe(parsed.error());
    EXPECT_THAT(std::string(describe(parsed.error())), ::testing::HasSubstr(bad.message_part));
}

INSTANTIATE_TEST_SUITE_P(
    ToolSyntax, EntityRefused,
    ::testing::Values(
        BadEntity{"Empty", "", NameError::no_colon, "no ':'"},
        BadEntity{"NoColon", "Bob@Sales", NameError::no_colon, "object:type[@zone]"},
        BadEntity{"NoObject", ":Mailbox", NameError::object_empty, "object name is empty"},
        BadEntity{"NoType", "Bob:", NameError::type_empty, "type name is empty"},
        BadEntity{"NoTypeBeforeZone", "Bob:@Sales", NameError::type_empty, "type name is empty"},
        BadEntity{"NothingAfterAt", "Bob:Mailbox@", NameError::zone_empty_after_at,
                  "nothing follows the '@'"},
        BadEntity{"ObjectOf33", std::string(33, 'o') + ":Mailbox", NameError::object_too_long,
                  "object name has more than 32"},
        BadEntity{"TypeOf33", "Bob:" + std::string(33, 't'), NameError::type_too_long,
                  "type name has more than 32"},
        BadEntity{"ZoneOf33", "Bob:Mailbox@" + std::string(33, 'z'), NameError::zone_too_long,
                  "zone name has more than 32"}),
    Label());

TEST(EntityCheck, AnEmptyZoneIsAllowedAsOnTheWire) {
    EXPECT_EQ(check_entity({"Bob", "Mailbox", ""}), NameError::none);
    EXPECT_EQ(check_entity({"Bob", "Mailbox", "*"}), NameError::none);
    EXPECT_EQ(check_entity({LONGEST, LONGEST, LONGEST}), NameError::none);
}

} // namespace
} // namespace atalk
