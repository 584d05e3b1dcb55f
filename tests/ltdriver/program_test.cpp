// LTDRIVER started by DOS as a program, on COM1 of the virtual PC with the serial link's far
// end bridging to the in-process segment: it acquires its node before it stays resident and
// says which, and it refuses, with a message and its exit code, a bad command line, a port
// without a UART, a vector in use and a second copy. Once resident, its vector leads to the
// entry with the signature 16 bytes before it, and it defends its node on the network.
#include "atalk/node.h"
#include "atalk/segment.h"
#include "atalk_card/machine_clock.h"
#include "atalk_card/serial_in_pc.h"
#include "dos/dos.h"
#include "ltdriver/program.h"
#include "machine/uart.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using machine::Machine;
using ::testing::HasSubstr;

constexpr std::uint64_t SECOND = machine::PIT_INPUT_HZ;

struct ProgramTest : ::testing::Test {
    test_support::Checked<machine::VirtualPc> vpc;
    Machine& pc = vpc.machine();
    dos::Dos dos{pc};
    machine::Uart uart{pc, machine::COM1, machine::UartModel::ns16550a};
    atalk_card::MachineClock clock{pc};
    atalk::Segment segment{clock, 3};
    std::unique_ptr<atalk::Link> serial_port = segment.attach();
    std::unique_ptr<atalk::Link> host_port = segment.attach();
    std::unique_ptr<atalk_card::SerialLinkInPc> far_end;

    void SetUp() override { pc.set_hard_limit(300 * SECOND); }

    dos::ExecResult run(const std::string& arguments) {
        std::uint8_t tail[128] = {};
        tail[0] = static_cast<std::uint8_t>(arguments.size());
        std::memcpy(tail + 1, arguments.data(), arguments.size());
        tail[1 + arguments.size()] = '\r';
        // The far end connects as the driver starts: its no-ops and bitmap come once the
        // port is open.
        pc.schedule(pc.now() + SECOND / 2, [this] {
            if (far_end)
                far_end->reconnect();
        });
        return dos.exec(ltdriver::ltdriver_image(), tail);
    }
    void connect() { far_end = std::make_unique<atalk_card::SerialLinkInPc>(uart, *serial_port); }
};

TEST_F(ProgramTest, AcquiresItsNodeSaysWhichAndStaysResident) {
    connect();
    const dos::ExecResult result = run(" /COM:1 /INT:0x5C");
    ASSERT_EQ(result.error, 0);
    EXPECT_TRUE(result.resident);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(dos.console_output(), HasSubstr("LTDRIVER: node 0."));
    // The signature 16 bytes before the entry that the vector leads to.
    const pc::FarAddress entry = pc.vector(0x5C);
    char signature[10] = {};
    for (std::uint16_t i = 0; i < 9; ++i)
        signature[i] = static_cast<char>(pc.memory().read8(
            pc::FarAddress{entry.segment, static_cast<std::uint16_t>(entry.offset - 16 + i)}));
    EXPECT_STREQ(signature, "AppleTalk");
    // The node it said, defended on the network: a node there that tries it is told it is
    // taken.
    const std::string& console = dos.console_output();
    const std::size_t said = console.find("node 0.");
    ASSERT_NE(said, std::string::npos);
    const auto node = static_cast<std::uint8_t>(std::stoi(console.substr(said + 7)));
    EXPECT_NE(node, 0);
    atalk::Node other(clock, *host_port, atalk::NodeSettings{.preferred_node = node});
    other.start();
    pc.run_for(4 * SECOND);
    ASSERT_TRUE(other.ready());
    EXPECT_NE(other.node_number(), node);
    // A second copy is refused.
    const dos::ExecResult again = run(" /COM:1 /INT:0x60");
    EXPECT_FALSE(again.resident);
    EXPECT_EQ(again.exit_code, ltdriver::EXIT_ALREADY_LOADED);
    EXPECT_THAT(dos.console_output(), HasSubstr("LTDRIVER: already loaded"));
}

TEST_F(ProgramTest, RefusesWhatItCannotServeWithAMessageAndAnExitCode) {
    connect();
    struct Case {
        const char* arguments;
        std::uint8_t exit_code;
        const char* message;
    };
    // A program's handler, in memory of its own.
    const dos::ArenaResult handler = dos.allocate(8, dos::Mcb::OWNER_DOS);
    ASSERT_EQ(handler.error, 0);
    pc.set_vector(0x61, pc::FarAddress{handler.segment, 0x0010});
    const Case cases[] = {
        {" /COM:3", ltdriver::EXIT_BAD_COMMAND_LINE, "use LTDRIVER /COM:1|2"},
        {" /INT:0x20", ltdriver::EXIT_BAD_COMMAND_LINE, "use LTDRIVER /COM:1|2"},
        {" /COM:2", ltdriver::EXIT_NO_UART, "no UART"},
        {" /INT:0x61", ltdriver::EXIT_VECTOR_IN_USE, "vector is in use"},
    };
    for (const Case& c : cases) {
        dos.clear_console_output();
        const dos::ExecResult result = run(c.arguments);
        EXPECT_FALSE(result.resident) << c.arguments;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments;
        EXPECT_THAT(dos.console_output(), HasSubstr(c.message)) << c.arguments;
    }
}

} // namespace
