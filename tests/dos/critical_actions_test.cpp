// The answers DOS offers an INT 24h handler, by the call that met the error, the drive and the
// DOS version (dos/critical_actions.cpp), what it makes of an answer it did not offer, and the
// registers the handler must hand back.
#include "dos/critical_actions.h"
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

namespace {

using namespace dos_test;

// A critical error is checked here from two sides. Whole programs meet an injected error on drive
// F with their INT 24h handler hooked, which shows what DOS offers in AH and what becomes of the
// call. The rule that turns a refused answer into another is also tested directly through
// answer_taken, without a PC. A last test has the handler change ES and looks for the machine's
// fault report.
constexpr std::uint8_t READ_DENY_NONE = 0x40;
// These are the values an INT 24h handler returns in AL.
constexpr std::uint8_t IGNORE = 0, RETRY = 1, ABORT = 2, FAIL = 3;

enum class Call : std::uint8_t { open, read };
enum class Outcome : std::uint8_t { goes_on, fails, ends_the_program };

struct OfferCase {
    const char* name;
    std::uint8_t major, minor;
    bool local_disk; // else a network drive
    Call call;
    std::uint8_t answer;
    // Bit 3 offers Fail, bit 4 Retry and bit 5 Ignore, so 18h is Fail and Retry, and 38h is all
    // three. Bits 1 and 2 give the area: 04h for the directory, met by an open, and 06h for data,
    // met by a read.
    std::uint8_t ah_bits; // AH bits 1-5: the answers offered and the area of the disk
    Outcome outcome;
};

class CriticalOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(CriticalOffer, IsToldInAhAndBindsTheAnswer) {
    const OfferCase& c = GetParam();
    TempFolder folder;
    folder.write("user/msgs.dat", "MAILBOX");
    DosPc pc(dos::DosConfig{.version_major = c.major, .version_minor = c.minor});
    // The disk_bios option is what makes F a local disk here; without it the drive counts as a
    // network drive.
    pc.dos().mount('F', folder.path(), dos::MountOptions{.disk_bios = c.local_disk});
    DosResult result;
    ProgramData seen{};
    pc.run([&](Program& program) {
        program.data.critical_answer = c.answer;
        program.hook(0x24, CRITICAL_HOOK);
        if (c.call == Call::open) {
            pc.dos().inject_critical_error('F', 1);
            result = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE);
        } else {
            const std::uint16_t handle = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE).ax;
            // The error is injected after the open. Injected earlier, it would be used up by the
            // open and the read would meet none.
            pc.dos().inject_critical_error('F', 1);
            result = program.read(handle, 4);
        }
        seen = program.data;
    });
    EXPECT_EQ(seen.critical_calls, 1u);
    // The mask 3Eh keeps bits 1 to 5 and leaves out the bit for reading or writing and the one for
    // the kind of error.
    EXPECT_EQ(seen.critical_ah & 0x3E, c.ah_bits);
    // A failed call and an ended program both come back with the carry set, so the trace's "abort"
    // events are needed to tell them apart.
    EXPECT_EQ(result.carry, c.outcome != Outcome::goes_on);
    EXPECT_EQ(pc.machine().trace().events("abort").size(),
              c.outcome == Outcome::ends_the_program ? 1u : 0u);
}

// Retry goes on after a single handler call because just one error was injected: the second try
// finds the drive answering. In Dos330NetworkReadIgnore, AH holds 18h | 06h = 1Eh, bit 5 is clear,
// and the answer 0 ends as a failed read.
INSTANTIATE_TEST_SUITE_P(
    Cases, CriticalOffer,
    ::testing::Values(
        // DOS 3.1 and later: no Ignore on a network drive, and Ignore answered is Fail.
        OfferCase{"Dos330NetworkOpenIgnore", 3, 30, false, Call::open, IGNORE, 0x18 | 0x04,
                  Outcome::fails},
        OfferCase{"Dos330NetworkReadIgnore", 3, 30, false, Call::read, IGNORE, 0x18 | 0x06,
                  Outcome::fails},
        OfferCase{"Dos330NetworkReadRetry", 3, 30, false, Call::read, RETRY, 0x18 | 0x06,
                  Outcome::goes_on},
        OfferCase{"Dos330LocalOpenIgnore", 3, 30, true, Call::open, IGNORE, 0x38 | 0x04,
                  Outcome::goes_on},
        OfferCase{"Dos330LocalReadFail", 3, 30, true, Call::read, FAIL, 0x38 | 0x06,
                  Outcome::fails},
        // DOS 3.0 allows all three on any drive.
        OfferCase{"Dos300NetworkOpenIgnore", 3, 0, false, Call::open, IGNORE, 0x38 | 0x04,
                  Outcome::goes_on},
        // DOS 2 tells no allowed answers: the handler's is taken as it is.
        OfferCase{"Dos211NetworkOpenIgnore", 2, 11, false, Call::open, IGNORE, 0x04,
                  Outcome::goes_on},
        OfferCase{"Dos211NetworkOpenAbort", 2, 11, false, Call::open, ABORT, 0x04,
                  Outcome::ends_the_program}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct TakenCase {
    const char* name;
    // With `told` false the other three flags do not count: UntoldTakenAsGiven has them all false
    // and Ignore still stands.
    bool told, fail, retry, ignore;
    std::uint8_t answer, taken;
};

class AnswerTaken : public ::testing::TestWithParam<TakenCase> {};

TEST_P(AnswerTaken, IsTheAllowedOneDosTurnsItInto) {
    const TakenCase& c = GetParam();
    dos::CriticalActions actions;
    actions.told = c.told;
    actions.fail = c.fail;
    actions.retry = c.retry;
    actions.ignore = c.ignore;
    EXPECT_EQ(dos::answer_taken(c.answer, actions), c.taken);
}

// A refused Ignore or Retry becomes Fail, and a refused Fail becomes Abort. The steps chain: with
// `ignore` and `fail` both false, answer 0 turns into 3 and then into 2. Abort needs no permission
// and stays 2 even with every flag false.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerTaken,
    ::testing::Values(TakenCase{"AllowedIgnore", true, true, true, true, IGNORE, IGNORE},
                      TakenCase{"IgnoreIntoFail", true, true, true, false, IGNORE, FAIL},
                      TakenCase{"RetryIntoFail", true, true, false, true, RETRY, FAIL},
                      TakenCase{"FailIntoAbort", true, false, true, true, FAIL, ABORT},
                      TakenCase{"IgnoreIntoFailIntoAbort", true, false, true, false, IGNORE, ABORT},
                      TakenCase{"AbortStays", true, false, false, false, ABORT, ABORT},
                      TakenCase{"UntoldTakenAsGiven", false, false, false, false, IGNORE, IGNORE}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(CriticalHandler, ThatHandsBackAnotherEsIsReported) {
    TempFolder folder;
    folder.write("user/msgs.dat", "MAILBOX");
    // Both runs differ in nothing but ES, and each has a fresh PC, so the single report counted
    // below can come only from the run that changes it.
    for (const bool changes_es : {false, true}) {
        DosPc pc;
        pc.dos().mount('F', folder.path());
        pc.dos().inject_critical_error('F', 1);
        pc.run([&](Program& program) {
            program.data.critical_answer = FAIL;
            program.data.critical_changes_es = changes_es ? 1 : 0;
            program.hook(0x24, CRITICAL_HOOK);
            program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE);
        });
        if (!changes_es)
            continue;
        pc.expect_faults();
        ASSERT_EQ(pc.machine().faults().reports().size(), 1u) << pc.machine().faults().summary();
        // rfind from position 0 finds the text only at the very start, so this checks the
        // beginning of the report and leaves the rest of its wording free.
        EXPECT_EQ(
            pc.machine().faults().reports()[0].rfind("INT 24h handler returned to DOS with ES", 0),
            0u)
            << pc.machine().faults().reports()[0];
    }
}

} // namespace
