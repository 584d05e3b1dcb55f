// TLKWATCH's published data map as rizor reads it: every entry, comments and blank lines, and
// each kind of bad line refused; and the map this build writes is one rizor reads whole.
#include "apps/rizor/session/data_map.h"
#include "tlkwatch_map_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace rizor;

constexpr const char* SAMPLE = "# a map\n"
                               "\n"
                               "data_paragraphs_after_psp 0x0070   # PSP + this\n"
                               "field session_state 0x1234 2\n"
                               "field sequence_counter 4664 4\n"
                               "\tflag baseline_taken 0x123C 1\n"
                               "flag mail_pending 0x123D 1\n"
                               "state 0 ST_STOPPED\n"
                               "state 9 ST_RELOOKUP\n";

TEST(DataMap, ReadsEveryEntry) {
    const wire::Result<DataMap, std::string> map = parse_data_map(SAMPLE);
    ASSERT_TRUE(map.ok()) << map.error();
    EXPECT_EQ(map->data_paragraphs_after_psp, 0x70);
    EXPECT_EQ(map->fields, (std::vector<DataField>{{"session_state", 0x1234, 2},
                                                   {"sequence_counter", 4664, 4}}));
    EXPECT_EQ(map->flags,
              (std::vector<DataField>{{"baseline_taken", 0x123C, 1}, {"mail_pending", 0x123D, 1}}));
    ASSERT_NE(map->field("sequence_counter"), nullptr);
    EXPECT_EQ(map->field("sequence_counter")->offset, 4664);
    EXPECT_EQ(map->field("timer_calls"), nullptr);
    EXPECT_EQ(map->state_name(9), "ST_RELOOKUP");
    EXPECT_EQ(map->state_name(5), "5") << "a state the map does not name is told by number";
}

struct BadMap {
    const char* text;
    const char* message;
};

TEST(DataMap, RefusesABadLineWithItsNumber) {
    const BadMap cases[] = {
        {"data_paragraphs_after_psp 0x70\nfield a 0x10\n",
         "line 2: field needs a name, an offset and a width"},
        {"data_paragraphs_after_psp 0x70\nflag a 0x10 3\n",
         "line 2: a: the width must be 1, 2 or 4, not '3'"},
        {"data_paragraphs_after_psp 0x70\nfield a 0x10000 1\n",
         "line 2: a: '0x10000' is out of range 0..65535"},
        {"data_paragraphs_after_psp 0x70\nstate 1\n", "line 2: state: needs a value and a name"},
        {"data_paragraphs_after_psp\n", "line 1: data_paragraphs_after_psp: needs one number"},
        {"data_paragraphs_after_psp 0x70\nsegment 3\n", "line 2: unknown entry 'segment'"},
        {"field a 0x10 1\n", "no data_paragraphs_after_psp line: the data segment cannot be found"},
    };
    for (const BadMap& c : cases) {
        const wire::Result<DataMap, std::string> map = parse_data_map(c.text);
        ASSERT_FALSE(map.ok()) << c.text;
        EXPECT_EQ(map.error(), c.message);
    }
}

// What the session trace reads: the state, the sequence, the count of packets dropped as not
// the server's, the flags it names, all ten states.
TEST(DataMap, OfThisBuildHoldsWhatTheSessionTraceReads) {
    const wire::Result<DataMap, std::string> map = parse_data_map(TLKWATCH_MAP_TEXT);
    ASSERT_TRUE(map.ok()) << map.error();
    ASSERT_NE(map->field("session_state"), nullptr);
    EXPECT_EQ(map->field("session_state")->width, 2);
    ASSERT_NE(map->field("sequence_counter"), nullptr);
    EXPECT_EQ(map->field("sequence_counter")->width, 4);
    ASSERT_NE(map->field("foreign_packets"), nullptr);
    EXPECT_EQ(map->field("foreign_packets")->width, 4);
    std::vector<std::string> flags;
    for (const DataField& flag : map->flags) {
        flags.push_back(flag.name);
    }
    EXPECT_THAT(flags, testing::IsSupersetOf({"baseline_taken", "mail_pending",
                                              "problem_report_armed", "link_problem_reported",
                                              "lookup_done", "lookup_failed", "socket_closed"}));
    EXPECT_EQ(map->states.size(), 10u);
    EXPECT_EQ(map->state_name(8), "ST_IDLE");
}

} // namespace
