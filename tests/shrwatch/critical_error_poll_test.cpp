// A critical error that the foreground meets while a poll is due: DOS lets InDOS down to 0
// while the shell's handler asks the user, yet the call that met the error is not finished, so
// the watcher waits until the handler has had its answer. "Abort" ends the foreground, and the
// watcher polls on from the shell's key wait.
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

namespace shrwatch_test {

using test_support::MailboxDirs;
using test_support::Rig;
using test_support::write_mailbox;

namespace {

struct AnswerCase {
    const char* label;
    char key;
    bool ends_foreground;
};

class CriticalErrorWithAPollDue : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CriticalErrorWithAPollDue, PollsOnlyAfterTheHandlerHasItsAnswer) {
    const AnswerCase& c = GetParam();
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    rig.wait_ticks(2); // the first poll
    const std::uint64_t due = rig.worker_ticks().at(0) + 1000;
    rig.ws().foreground().run_until((due - 5) * machine::Machine::TICK_CYCLES);
    write_mailbox(rig.dirs, 2, 2, "SECOND", 0, "");

    // The user answers some 2 seconds after the poll fell due.
    rig.ws().foreground().type_at((due + 40) * machine::Machine::TICK_CYCLES,
                                  std::string(1, c.key));
    rig.ws().dos().inject_critical_error('F', 1);
    const long read =
        rig.ws().foreground().read_file(std::string(MailboxDirs::DOS_PATH) + "\\MSGS.DAT");
    EXPECT_EQ(read, -1);
    const auto errors = rig.events("critical_error");
    ASSERT_EQ(errors.size(), 1u);
    const std::uint64_t answered_at = errors[0]["tick"];
    EXPECT_GE(answered_at, due + 40);
    EXPECT_EQ(rig.worker_ticks().size(), 1u) << "no poll while the handler waited";

    rig.wait_ticks(3);
    const auto runs = rig.worker_ticks();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_GE(runs[1], answered_at);
    rig.wait_seconds(12);
    EXPECT_TRUE(rig.row_started_with("* * * SECOND has sent you new mail * * *"));
    const auto ended = rig.ws().foreground().ended();
    EXPECT_EQ(ended.has_value(), c.ends_foreground);
    if (c.ends_foreground) {
        EXPECT_EQ(*ended, dos::EndCause::critical_error);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CriticalErrorWithAPollDue,
                         ::testing::Values(AnswerCase{"Fail", 'f', false},
                                           AnswerCase{"Abort", 'a', true}),
                         [](const auto& instance) { return std::string(instance.param.label); });

} // namespace
} // namespace shrwatch_test
