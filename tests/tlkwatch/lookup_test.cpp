// Finding the mail center by NBP, run as TLKWATCH's own code against the driver stand-in with
// the center's node beside it: the object name in hex, the entity byte for byte in both
// modes, the lookup block as the driver reads it, what the synchronous lookup and the
// completion of the asynchronous one leave in server_address and the flags, found or not, and
// that the block is never issued again while the driver still holds it.
#include "atalk/entity.h"
#include "tests/support/driver_under_test.h"
#include "tests/tlkwatch/rig.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tlkwatch;
using atalk_card::DriverSettings;
using tlkwatch_test::Rig;
using tlkwatch_test::RigOptions;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t CENTER_ID = 0x1234; // the object name the center registers

void register_center(Rig& rig) {
    ASSERT_EQ(rig.center_nbp().register_name(*atalk::parse_entity(tlkwatch_test::CENTER_NAME),
                                             rig.center_socket()),
              atalk::RegisterError::none);
}

// Driver trace events of the commands TLKWATCH issued with `command`, a call-back not counted.
std::size_t issued(Rig& rig, const std::string& command) {
    std::size_t n = 0;
    for (const auto& e : rig.m().trace().events("driver"))
        if (e.contains("command") && !e.contains("callback") && e["command"] == command)
            ++n;
    return n;
}

std::size_t completions(Rig& rig) {
    std::size_t n = 0;
    for (const auto& e : rig.m().trace().events("driver"))
        if (e.contains("callback") && e["callback"] == "completion")
            ++n;
    return n;
}

Bytes address_bytes(const AtAddress& a) {
    return {a.network[0], a.network[1], a.node, a.socket};
}

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::uint16_t offset_in_data(const TlkData& d, const void* object) {
    return static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(object) -
                                      reinterpret_cast<const std::uint8_t*>(&d));
}

struct HexCase {
    std::uint32_t value;
    const char* digits;
};

TEST(FormatHex8, WritesEightUpperCaseDigitsWithLeadingZerosAndNoTerminator) {
    const HexCase cases[] = {{0, "00000000"},
                             {0xA, "0000000A"},
                             {0x80000000, "80000000"},
                             {0x1234ABCD, "1234ABCD"},
                             {0xFFFFFFFF, "FFFFFFFF"}};
    for (const HexCase& c : cases) {
        char out[10];
        std::fill(std::begin(out), std::end(out), '#');
        format_hex8(c.value, out);
        EXPECT_EQ(std::string(out, 8), c.digits);
        EXPECT_EQ(out[8], '#') << "nothing written behind the eight digits";
    }
}

struct EntityCase {
    const char* label;
    std::uint16_t mode;
    Bytes zone; // the launch block's bytes from the zone on
    std::string entity;
};

const std::string FORTY = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";

void PrintTo(const EntityCase& c, std::ostream* os) {
    *os << c.label;
}

class NbpEntity : public ::testing::TestWithParam<EntityCase> {};

TEST_P(NbpEntity, IsObjectTypeAndZoneLengthPrefixed) {
    const EntityCase& c = GetParam();
    RigOptions options;
    options.zone = c.zone;
    Rig rig(options);
    register_center(rig);
    rig.run([&](pc::Platform& p, TlkData& d) {
        find_driver(p);
        d.center_id = CENTER_ID;
        lookup_center(p, d, c.mode);
    });
    const TlkData& d = rig.data();
    EXPECT_EQ(Bytes(d.entity_buffer, d.entity_buffer + c.entity.size()), bytes_of(c.entity));
    EXPECT_EQ(d.lookup_block.head.status, 0) << "the driver took it for a name";
}

INSTANTIATE_TEST_SUITE_P(
    Zones, NbpEntity,
    ::testing::Values(
        EntityCase{"LaunchZone", LOOKUP_SYNCHRONOUS, bytes_of(std::string("Sales") + '\0'),
                   std::string("\x08") + "00001234" + "\x07" + "KelvoMC" + "\x05" + "Sales"},
        EntityCase{"OwnZoneWhenAsynchronous", LOOKUP_ASYNCHRONOUS,
                   bytes_of(std::string("Sales") + '\0'),
                   std::string("\x08") + "00001234" + "\x07" + "KelvoMC" + "\x01" + "*"},
        // No NUL in 40 bytes: NBP's 32 characters end the zone.
        EntityCase{"ZoneWithoutNulStopsAt32", LOOKUP_SYNCHRONOUS, bytes_of(FORTY),
                   std::string("\x08") + "00001234" + "\x07" + "KelvoMC" + "\x20" +
                       FORTY.substr(0, 32)}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(LookupBlock, HoldsEveryFieldTheDriverReads) {
    for (const std::uint16_t mode : {LOOKUP_SYNCHRONOUS, LOOKUP_ASYNCHRONOUS}) {
        SCOPED_TRACE(mode == LOOKUP_SYNCHRONOUS ? "synchronous" : "asynchronous");
        Rig rig;
        register_center(rig);
        rig.run([&](pc::Platform& p, TlkData& d) {
            find_driver(p);
            d.center_id = CENTER_ID;
            lookup_center(p, d, mode);
        });
        const TlkData& d = rig.data();
        const std::uint16_t ds = rig.data_segment(), cs = rig.code_segment();
        const std::uint16_t result = offset_in_data(d, d.lookup_result);
        const std::uint16_t entity = offset_in_data(d, d.entity_buffer);
        auto lo = [](std::uint16_t w) { return static_cast<std::uint8_t>(w); };
        auto hi = [](std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); };
        const bool async = mode == LOOKUP_ASYNCHRONOUS;
        const Bytes expected = {0x32, static_cast<std::uint8_t>(async ? 0x80 : 0x00), // command
                                0, 0, // status, the driver's
                                // completion: none, or CS:relookup_complete
                                async ? lo(RELOOKUP_COMPLETE_OFFSET) : std::uint8_t{0},
                                async ? hi(RELOOKUP_COMPLETE_OFFSET) : std::uint8_t{0},
                                async ? lo(cs) : std::uint8_t{0}, async ? hi(cs) : std::uint8_t{0},
                                0, 0, 0, 0,                              // not used
                                1, 0,                                    // one match wanted
                                lo(result), hi(result), lo(ds), hi(ds),  // lookup_result
                                100, 0,                                  // its length
                                1,                                       // retry interval
                                7,                                       // retry count
                                lo(entity), hi(entity), lo(ds), hi(ds)}; // entity_buffer
        Bytes block;
        for (std::uint16_t i = 0; i < sizeof(LookupBlock); ++i)
            block.push_back(rig.m().memory().read8(pc::FarAddress{
                ds, static_cast<std::uint16_t>(offset_in_data(d, &d.lookup_block) + i)}));
        block[2] = block[3] = 0;
        EXPECT_EQ(block, expected);
    }
}

// What a lookup may end in, either way it is made.
struct OutcomeCase {
    const char* label;
    bool registered;
    std::optional<std::int16_t> forced_status;
    std::int16_t status;
    bool finds_center; // else lookup_result keeps what it held
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.label;
}

const OutcomeCase OUTCOMES[] = {
    {"Found", true, std::nullopt, 0, true},
    {"NothingRegistered", false, std::nullopt, atalk_card::STATUS_NOT_FOUND, false},
    {"FailedWithAnAddress", true, atalk_card::STATUS_NOT_FOUND, atalk_card::STATUS_NOT_FOUND, true},
};

const Bytes RESULT_BEFORE = {0x12, 0x34, 0x56, 0x78};
const AtAddress UNSET{{0xEE, 0xEE}, 0xEE, 0xEE};

std::unique_ptr<Rig> rig_for(const OutcomeCase& c) {
    RigOptions options;
    options.driver = DriverSettings{.lookup_status = c.forced_status};
    auto rig = std::make_unique<Rig>(options);
    if (c.registered)
        register_center(*rig);
    return rig;
}

void preset(TlkData& d) {
    d.center_id = CENTER_ID;
    std::copy(RESULT_BEFORE.begin(), RESULT_BEFORE.end(), d.lookup_result);
    d.session.server_address = UNSET;
}

Bytes expected_address(Rig& rig, const OutcomeCase& c) {
    return c.finds_center ? Bytes{0, 0, tlkwatch_test::CENTER_NODE, rig.center_socket()}
                          : RESULT_BEFORE;
}

class Synchronous : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Synchronous, ReturnsTheStatusAndTakesTheFirstAddressWhateverTheStatus) {
    const OutcomeCase& c = GetParam();
    if (c.forced_status)
        NEEDS_THE_STAND_IN("forced lookup status");
    auto rig = rig_for(c);
    std::uint16_t status = 0xEEEE;
    rig->run([&](pc::Platform& p, TlkData& d) {
        find_driver(p);
        preset(d);
        status = lookup_center(p, d, LOOKUP_SYNCHRONOUS);
    });
    EXPECT_EQ(status, static_cast<std::uint16_t>(c.status));
    EXPECT_EQ(address_bytes(rig->data().session.server_address), expected_address(*rig, c));
    EXPECT_EQ(issued(*rig, "0032"), 1u);
}

class Asynchronous : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Asynchronous, ReturnsAtOnceAndTheCompletionTakesTheAddressAndSetsTheFlags) {
    const OutcomeCase& c = GetParam();
    if (c.forced_status)
        NEEDS_THE_STAND_IN("forced lookup status");
    auto rig = rig_for(c);
    std::uint16_t returned = 0xEEEE;
    rig->run([&](pc::Platform& p, TlkData& d) {
        find_driver(p);
        preset(d);
        d.lookup_failed = c.status == 0 ? 1 : 0; // the opposite of what is to come
        returned = start_relookup(p, d);
    });
    EXPECT_EQ(returned, 0);
    {
        const TlkData& d = rig->data();
        EXPECT_EQ(d.lookup_done, 0) << "the call returned before the lookup ended";
        EXPECT_EQ(address_bytes(d.session.server_address), address_bytes(UNSET));
        EXPECT_EQ(completions(*rig), 0u);
    }
    rig->run_seconds(3);
    const TlkData& d = rig->data();
    EXPECT_EQ(completions(*rig), 1u);
    EXPECT_EQ(d.lookup_done, 1);
    EXPECT_EQ(d.lookup_block.head.status, c.status);
    EXPECT_EQ(d.lookup_failed, c.status != 0 ? 1 : 0);
    EXPECT_EQ(address_bytes(d.session.server_address), expected_address(*rig, c));
    EXPECT_EQ(issued(*rig, "8032"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, Synchronous, ::testing::ValuesIn(OUTCOMES),
                         [](const auto& param_info) {
                             return std::string(param_info.param.label);
                         });
INSTANTIATE_TEST_SUITE_P(Outcomes, Asynchronous, ::testing::ValuesIn(OUTCOMES),
                         [](const auto& param_info) {
                             return std::string(param_info.param.label);
                         });

TEST(Relookup, IssuesNothingWhileTheDriverHoldsTheBlockAndAgainOnceItIsBack) {
    Rig rig; // nothing registered: the lookup runs through all its retries
    rig.run([](pc::Platform& p, TlkData& d) {
        find_driver(p);
        d.center_id = CENTER_ID;
        start_relookup(p, d);
        start_relookup(p, d);
    });
    rig.run([](pc::Platform& p, TlkData& d) { start_relookup(p, d); });
    EXPECT_EQ(issued(rig, "8032"), 1u);

    rig.run_seconds(3);
    ASSERT_EQ(completions(rig), 1u);
    rig.run([](pc::Platform& p, TlkData& d) {
        d.lookup_done = 0;
        start_relookup(p, d);
    });
    EXPECT_EQ(issued(rig, "8032"), 2u) << "the block is TLKWATCH's again after the completion";
    rig.run_seconds(3);
    EXPECT_EQ(completions(rig), 2u);
    EXPECT_EQ(rig.data().lookup_done, 1);
}

TEST(Relookup, ALookupRefusedAtOnceLeavesTheBlockFreeForTheNextTick) {
    NEEDS_THE_STAND_IN("refused lookups");
    tlkwatch_test::RigOptions options;
    options.driver.lookup_refusal = atalk_card::STATUS_REFUSED;
    Rig rig(options);
    rig.run([](pc::Platform& p, TlkData& d) {
        find_driver(p);
        d.center_id = CENTER_ID;
        start_relookup(p, d);
    });
    EXPECT_EQ(rig.data().lookup_outstanding, 0) << "the driver holds nothing";
    rig.ws().atalk_card()->settings().lookup_refusal.reset();
    rig.run([](pc::Platform& p, TlkData& d) { start_relookup(p, d); });
    EXPECT_EQ(issued(rig, "8032"), 2u);
    rig.run_seconds(3);
    EXPECT_EQ(completions(rig), 1u);
    EXPECT_EQ(rig.data().lookup_done, 1);
}

} // namespace
