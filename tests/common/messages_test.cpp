// The message table as each program holds it.
#include "common/common_state.h"
#include "common/messages.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(MessageTable, TextsLieInTheProgramsOwnWritableStateAndEndWithOneBlank) {
    auto state = std::make_unique<common::CommonState>();
    common::init_common(*state, 0x7100);
    const char* first = reinterpret_cast<const char*>(state.get());
    for (std::uint8_t i = 0; i < common::MESSAGE_COUNT; ++i) {
        const std::string text = common::message_text(*state, i);
        EXPECT_EQ(text, common::MESSAGE_TEXTS[i]);
        const char* at = common::message_text(*state, i);
        EXPECT_TRUE(at >= first && at < first + sizeof(common::CommonState)) << "message " << +i;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), ' ');
        EXPECT_NE(text[text.size() - 2], ' ');
        EXPECT_EQ(text.find_first_of("$\r\n"), std::string::npos);
    }
    EXPECT_STREQ(common::message_text(*state, common::MSG_ACTIVE), "RIZOR is now active ");
    EXPECT_STREQ(common::message_text(*state, common::MESSAGE_COUNT), "");
    EXPECT_STREQ(common::message_text(*state, 0xFF), "");
}

TEST(MessageTable, EachProgramHasItsOwnCopy) {
    auto first = std::make_unique<common::CommonState>();
    auto second = std::make_unique<common::CommonState>();
    common::init_common(*first, 0x7100);
    common::init_common(*second, 0x7300);
    const_cast<char*>(common::message_text(*first, common::MSG_ACTIVE))[0] = 'X';
    EXPECT_STREQ(common::message_text(*second, common::MSG_ACTIVE), "RIZOR is now active ");
    EXPECT_EQ(second->data_segment, 0x7300);
}

} // namespace
