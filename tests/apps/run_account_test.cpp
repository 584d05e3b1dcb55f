// The account's lines for what TLKWATCH's session trace publishes, fed as the trace emits it.
#include "apps/rizor/session/run_account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using rizor::RunAccount;
using testing::HasSubstr;

// Pieces of the two account lines the tests look for. IN_ALL is the tail after the number, so it
// matches whatever the total is.
constexpr const char* FIRST_DROP = "a mail-center packet from another node than the server";
constexpr const char* IN_ALL = "from other nodes than the server were dropped in all";

// Feeds the counts as session events one second apart, the first at 1000 ms, and finishes the
// account a second after the last. A count is the running total so far, not the drops since the
// event before.
std::vector<std::string> account_of(const std::vector<std::uint32_t>& counts) {
    RunAccount account("TLKWATCH", rizor::TopRow{});
    double t_ms = 0;
    for (std::uint32_t count : counts) {
        t_ms += 1000;
        account.on_event({{"ev", "session"},
                          {"t_ms", t_ms},
                          {"state", "ST_IDLE"},
                          {"sequence", 3},
                          {"foreign_packets", count},
                          {"flags", nlohmann::json::array()}});
    }
    account.finish(t_ms + 1000);
    return account.lines();
}

int lines_with(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

TEST(RunAccount, TellsTheFirstForeignPacketWhenItComesAndTheTotalAtTheEnd) {
    // The third count is the first above zero, hence 00:00:03.00 on the front line. The repeated 1
    // and the rises to 2 and 40 add no second such line, and the total is the last count, not the
    // sum 44.
    const std::vector<std::string> flood = account_of({0, 0, 1, 1, 2, 40});
    EXPECT_EQ(lines_with(flood, FIRST_DROP), 1);
    EXPECT_THAT(flood.front(), HasSubstr("00:00:03.00 " + std::string(FIRST_DROP)));
    EXPECT_EQ(lines_with(flood, "40 mail-center packets " + std::string(IN_ALL)), 1);

    const std::vector<std::string> one = account_of({0, 1, 1});
    EXPECT_EQ(lines_with(one, FIRST_DROP), 1);
    EXPECT_EQ(lines_with(one, IN_ALL), 0) << "one drop is told once";

    EXPECT_TRUE(account_of({0, 0}).empty());
}

} // namespace
