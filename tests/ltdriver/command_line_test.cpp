// LTDRIVER's command line as DOS hands it over (the tail at PSP 0x80): the port and the vector,
// numbers as RIZOR.COM reads them, and each kind of refusal.
#include "ltdriver/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ltdriver::CommandLineError;

// Lays the text out as DOS does: a length byte, the characters, then a carriage return that the
// length does not count. " /COM:2" becomes 7, its seven characters and 0x0D. One byte holds the
// length, so a case's text must stay under 256 characters.
ltdriver::DriverOptions read(const std::string& text) {
    std::vector<std::uint8_t> tail{static_cast<std::uint8_t>(text.size())};
    tail.insert(tail.end(), text.begin(), text.end());
    tail.push_back('\r');
    return ltdriver::read_command_line(tail.data());
}

// One command line and what must come of it. The port and the vector are compared only when error
// is none; in a refused row they repeat the defaults, 1 and 0x5C, and are not checked.
struct Case {
    const char* text;
    std::uint8_t com;
    std::uint8_t vector;
    CommandLineError error;
};

TEST(DriverCommandLine, ReadsThePortAndTheVector) {
    // The vector rows sit on both edges of the range: 0x40 and 0xFF are taken, 0x3F and 256
    // refused. A number with no digits after its prefix, as in "/COM:0x", is a refusal and not a
    // zero.
    const Case cases[] = {
        {"", 1, 0x5C, CommandLineError::none},
        {" /COM:2", 2, 0x5C, CommandLineError::none},
        {" /com:1 /int:0x60", 1, 0x60, CommandLineError::none},
        {" /INT:96 /COM:2", 2, 96, CommandLineError::none},
        {" /COM:2/INT:0XFF", 2, 0xFF, CommandLineError::none},
        {" /INT:0x40", 1, 0x40, CommandLineError::none},
        {" /COM:3", 1, 0x5C, CommandLineError::bad_port},
        {" /COM:", 1, 0x5C, CommandLineError::bad_port},
        {" /COM:0x", 1, 0x5C, CommandLineError::bad_port},
        {" /INT:0x3F", 1, 0x5C, CommandLineError::bad_vector},
        {" /INT:256", 1, 0x5C, CommandLineError::bad_vector},
        {" /INT:0x5G", 1, 0x5C, CommandLineError::bad_vector},
        {" /INT:99999999", 1, 0x5C, CommandLineError::bad_vector},
        {" /PORT:1", 1, 0x5C, CommandLineError::unknown_option},
        {" COM1", 1, 0x5C, CommandLineError::unknown_option},
    };
    for (const Case& c : cases) {
        const ltdriver::DriverOptions options = read(c.text);
        EXPECT_EQ(options.error, c.error) << "'" << c.text << "'";
        if (c.error == CommandLineError::none) {
            EXPECT_EQ(options.com, c.com) << c.text;
            EXPECT_EQ(options.vector, c.vector) << c.text;
        }
    }
}

TEST(DriverCommandLine, ReadsNoFurtherThanTheTailsLength) {
    // The length byte says 7: " /COM:2" and nothing of what lies behind it.
    std::vector<std::uint8_t> tail = {7, ' ', '/', 'C', 'O', 'M', ':', '2', 'X', 'Y', '\r'};
    EXPECT_EQ(ltdriver::read_command_line(tail.data()).error, CommandLineError::none);
    EXPECT_EQ(ltdriver::read_command_line(tail.data()).com, 2);
}

} // namespace
