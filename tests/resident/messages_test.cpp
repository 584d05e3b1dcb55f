// The message table as each program holds it.
#include "resident/common_state.h"
#include "resident/messages.h"
#include "resident/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(MessageTable, TextsLieInTheProgramsOwnWritableStateAndEndWithOneBlank) {
    auto state = std::make_unique<resident::CommonState>();
    resident::init_common(*state, 0x7100);
    const char* first = reinterpret_cast<const char*>(state.get());
    for (std::uint8_t i = 0; i < resident::MESSAGE_COUNT; ++i) {
        const std::string text = resident::message_text(*state, i);
        EXPECT_EQ(text, resident::MESSAGE_TEXTS[i]);
        const char* at = resident::message_text(*state, i);
        EXPECT_TRUE(at >= first && at < first + sizeof(resident::CommonState)) << "message " << +i;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), ' ');
        EXPECT_NE(text[text.size() - 2], ' ');
        EXPECT_EQ(text.find_first_of("$\r\n"), std::string::npos);
    }
    EXPECT_STREQ(resident::message_text(*state, resident::MSG_ACTIVE), "RIZOR is now active ");
    EXPECT_STREQ(resident::message_text(*state, resident::MESSAGE_COUNT), "");
    EXPECT_STREQ(resident::message_text(*state, 0xFF), "");
}

TEST(MessageTable, EachProgramHasItsOwnCopy) {
    auto first = std::make_unique<resident::CommonState>();
    auto second = std::make_unique<resident::CommonState>();
    resident::init_common(*first, 0x7100);
    resident::init_common(*second, 0x7300);
    const_cast<char*>(resident::message_text(*first, resident::MSG_ACTIVE))[0] = 'X';
    EXPECT_STREQ(resident::message_text(*second, resident::MSG_ACTIVE), "RIZOR is now active ");
    EXPECT_EQ(second->data_segment, 0x7300);
}

} // namespace
