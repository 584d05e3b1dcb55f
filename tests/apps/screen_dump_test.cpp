// The screen dump: the 25 rows of the displayed page as UTF-8 lines.
#include "apps/rizor/screen/screen_dump.h"
#include "machine/virtual_pc.h"
#include "tests/support/temp_drive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ScreenDump, WritesEveryRowAsItIsShown) {
    machine::VirtualPc pc;
    pc.video().put_text(0, 0, "\x01 MAIL from Ana \xB3", 0x1F);
    pc.video().put_text(24, 75, "\xDB\xDB end", 0x07);
    test_support::TempDrive folder;
    const auto file = folder.root() / "screen.txt";
    ASSERT_TRUE(rizor::write_screen_dump(file, pc.video().screen_lines()).ok());

    const std::vector<std::string> lines = lines_of(file);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "☺ MAIL from Ana │" + std::string(80 - 17, ' '));
    EXPECT_EQ(lines[12], std::string(80, ' '));
    EXPECT_EQ(lines[24], std::string(75, ' ') + "██ en"); // cut at the row's end
    const std::vector<test_support::Bytes::value_type> bytes = test_support::file_bytes(file);
    EXPECT_EQ(bytes.back(), '\n');
}

TEST(ScreenDump, GivesTheReasonWhenTheFileCannotBeWritten) {
    test_support::TempDrive folder;
    const auto file = folder.root() / "missing" / "screen.txt";
    EXPECT_EQ(rizor::write_screen_dump(file, {"row"}).error(),
              "--screen-dump: cannot write '" + file.string() + "': No such file or directory");
}

} // namespace
