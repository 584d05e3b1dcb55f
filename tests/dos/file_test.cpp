// Handle file calls on a host folder mounted as a drive: DOS names found whatever case the
// host gives them, reads and seeks that give the right bytes and counts, every path kept
// inside the folder, and DOS's error numbers for what cannot be had.
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace dos_test;
namespace fs = std::filesystem;

constexpr std::uint8_t READ_DENY_NONE = 0x40;
constexpr std::uint16_t FIRST_FILE_HANDLE = 5;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 1);
    return bytes;
}

std::string host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A mailbox share: F: (and the current drive C:) on share/, with a secret beside it that no
// path may reach, a link that leads out and one that stays inside.
struct Files : ::testing::Test {
    TempFolder folder;
    DosPc pc;
    const std::string msgs = pattern(64);

    Files() {
        folder.write("share/user/msgs.dat", msgs);
        folder.write("share/user/note.txt", "");
        folder.write("secret.txt", "secret");
        fs::create_directory_symlink(folder.path(), folder.path() / "share/out");
        fs::create_symlink(folder.path() / "secret.txt", folder.path() / "share/link.txt");
        fs::create_directory_symlink(folder.path() / "share/user", folder.path() / "share/inlink");
        ::mkfifo((folder.path() / "share/pipe").c_str(), 0600);
        pc.dos().mount('F', folder.path() / "share");
        pc.dos().mount('C', folder.path() / "share");
    }
};

TEST_F(Files, ReadAndSeekGiveTheBytesAndCountsOfALowerCaseHostFile) {
    const dos::HostFsCounters before = pc.dos().host_fs_calls();
    struct Step {
        DosResult result;
        std::string bytes;
    };
    std::vector<Step> steps;
    pc.run([&](Program& program) {
        auto note = [&](DosResult result, std::uint16_t count = 0) {
            steps.push_back({result, std::string(program.data.buffer, count)});
        };
        const DosResult opened = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE);
        note(opened);
        const std::uint16_t handle = opened.ax;
        note(program.seek(handle, 0, 20));
        DosResult read = program.read(handle, 8);
        note(read, read.ax);
        note(program.seek(handle, 1, -4));
        note(program.seek(handle, 2, 0));
        note(program.read(handle, 16)); // at the end
        note(program.seek(handle, 2, -10));
        read = program.read(handle, 100); // a short read
        note(read, read.ax);
        note(program.close(handle));
        note(program.close(handle));
    });

    // What each step answers, in the order of the script; a field left out is not looked at.
    struct Answer {
        const char* step;
        std::optional<bool> carry;
        std::optional<std::uint16_t> ax, dx;
        std::optional<std::string> bytes;
    };
    const Answer answers[] = {
        {"open", false, FIRST_FILE_HANDLE, {}, {}},
        {"seek to 20 from the start", {}, 20, 0, {}},
        {"read 8", {}, 8, {}, msgs.substr(20, 8)},
        {"seek 4 back", {}, 24, {}, {}},
        {"seek to the end", {}, 64, {}, {}},
        {"read at the end", false, 0, {}, {}},
        {"seek to 10 before the end", {}, 54, {}, {}},
        {"short read", {}, 10, {}, msgs.substr(54)},
        {"close", false, {}, {}, {}},
        {"close again", true, 6, {}, {}},
    };
    ASSERT_EQ(steps.size(), std::size(answers));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Answer& answer = answers[i];
        SCOPED_TRACE(answer.step);
        if (answer.carry) {
            EXPECT_EQ(steps[i].result.carry, *answer.carry);
        }
        if (answer.ax) {
            EXPECT_EQ(steps[i].result.ax, *answer.ax);
        }
        if (answer.dx) {
            EXPECT_EQ(steps[i].result.dx, *answer.dx);
        }
        if (answer.bytes) {
            EXPECT_EQ(steps[i].bytes, *answer.bytes);
        }
    }

    const dos::HostFsCounters& after = pc.dos().host_fs_calls();
    EXPECT_EQ(after.opens - before.opens, 1u);
    EXPECT_EQ(after.reads - before.reads, 3u);
    EXPECT_EQ(after.closes - before.closes, 1u);
    EXPECT_EQ(after.seeks - before.seeks, 2u); // the two seeks from the end ask the size
}

class FilesOpening : public Files, public ::testing::WithParamInterface<const char*> {};

TEST_P(FilesOpening, FindsTheFileUnderItsDosName) {
    DosResult opened, read;
    std::string bytes;
    pc.run([&](Program& program) {
        opened = program.open(GetParam(), READ_DENY_NONE);
        read = program.read(opened.ax, 4);
        bytes.assign(program.data.buffer, 4);
        program.close(opened.ax);
    });
    ASSERT_FALSE(opened.carry) << "error " << opened.ax;
    EXPECT_EQ(read.ax, 4);
    EXPECT_EQ(bytes, msgs.substr(0, 4));
}

INSTANTIATE_TEST_SUITE_P(Names, FilesOpening,
                         ::testing::Values("F:\\USER\\MSGS.DAT", "f:/user/msgs.dat",
                                           "F:\\USER\\.\\MSGS.DAT", "F:\\USER\\..\\USER\\MSGS.DAT",
                                           "F:USER\\MSGS.DAT", "\\USER\\MSGS.DAT",
                                           "F:\\INLINK\\MSGS.DAT",
                                           // DOS cuts a longer extension to three characters
                                           "F:\\USER\\MSGS.DATA"));

struct RefusedCase {
    const char* label;
    std::string path; // "{HOST}" stands for the host folder's absolute path
    std::uint8_t mode;
    std::uint16_t error;
};

class FilesRefusing : public Files, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FilesRefusing, WithDosErrorNumbers) {
    std::string path = GetParam().path;
    if (const auto at = path.find("{HOST}"); at != std::string::npos)
        path.replace(at, 6, folder.path().string());
    DosResult opened, extended, next;
    pc.run([&](Program& program) {
        opened = program.open(path, GetParam().mode);
        extended = program.call(0x5900);
        next = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE);
    });
    EXPECT_TRUE(opened.carry);
    EXPECT_EQ(opened.ax, GetParam().error);
    EXPECT_EQ(extended.ax, GetParam().error);
    EXPECT_EQ(next.ax, FIRST_FILE_HANDLE); // the refused open left no handle behind
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FilesRefusing,
    ::testing::Values(
        RefusedCase{"MissingFile", "F:\\USER\\NOFILE.DAT", READ_DENY_NONE, 2},
        RefusedCase{"MissingDirectory", "F:\\NODIR\\MSGS.DAT", READ_DENY_NONE, 3},
        RefusedCase{"DotDotPastTheRoot", "F:\\..\\SECRET.TXT", READ_DENY_NONE, 3},
        RefusedCase{"DotDotPastTheRootLater", "F:\\USER\\..\\..\\SECRET.TXT", READ_DENY_NONE, 3},
        RefusedCase{"AbsoluteHostPath", "F:{HOST}/secret.txt", READ_DENY_NONE, 3},
        RefusedCase{"AbsoluteHostPathOnTheCurrentDrive", "{HOST}/secret.txt", READ_DENY_NONE, 3},
        RefusedCase{"LinkedFolderLeadingOut", "F:\\OUT\\SECRET.TXT", READ_DENY_NONE, 5},
        RefusedCase{"LinkedFileLeadingOut", "F:\\LINK.TXT", READ_DENY_NONE, 5},
        RefusedCase{"UnmountedDrive", "Q:\\MSGS.DAT", READ_DENY_NONE, 3},
        RefusedCase{"DriveThatIsNoLetter", "1:\\MSGS.DAT", READ_DENY_NONE, 3},
        RefusedCase{"WildcardInTheName", "F:\\USER\\MS*S.DAT", READ_DENY_NONE, 2},
        RefusedCase{"WildcardInADirectory", "F:\\US?R\\MSGS.DAT", READ_DENY_NONE, 3},
        RefusedCase{"BarInTheName", "F:\\USER\\A|B.DAT", READ_DENY_NONE, 2},
        RefusedCase{"ControlByteInTheName", "F:\\USER\\MSGS.D\x01T", READ_DENY_NONE, 2},
        RefusedCase{"TwoDots", "F:\\USER\\A.B.C", READ_DENY_NONE, 2},
        RefusedCase{"NoFileName", "F:\\USER\\", READ_DENY_NONE, 2},
        RefusedCase{"EmptyPath", "", READ_DENY_NONE, 2},
        RefusedCase{"ADirectory", "F:\\USER", READ_DENY_NONE, 5},
        RefusedCase{"ADirectoryForWriting", "F:\\USER", 0x41, 5},
        // A FIFO would hang the open or hand the reader whatever its writer sends.
        RefusedCase{"AFifo", "F:\\PIPE", READ_DENY_NONE, 5},
        RefusedCase{"AFifoForWriting", "F:\\PIPE", 0x41, 5},
        RefusedCase{"BadAccessMode", "F:\\USER\\MSGS.DAT", 0x03, 12},
        RefusedCase{"BadSharingMode", "F:\\USER\\MSGS.DAT", 0x70, 12}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST_F(Files, HandleCallsCheckTheHandleAndItsAccess) {
    DosResult unopened_read, unopened_close, out_of_table, bad_method, read_write_only,
        write_read_only;
    pc.run([&](Program& program) {
        unopened_read = program.read(9, 4);
        unopened_close = program.close(9);
        out_of_table = program.seek(25, 0, 0);
        const std::uint16_t reading = program.open("F:\\USER\\MSGS.DAT", 0x00).ax;
        bad_method = program.seek(reading, 3, 0);
        write_read_only = program.write(reading, "x");
        const std::uint16_t writing = program.open("F:\\USER\\NOTE.TXT", 0x01).ax;
        read_write_only = program.read(writing, 4);
    });
    EXPECT_EQ(unopened_read.ax, 6);
    EXPECT_EQ(unopened_close.ax, 6);
    EXPECT_EQ(out_of_table.ax, 6);
    EXPECT_EQ(bad_method.ax, 1);
    EXPECT_EQ(write_read_only.ax, 5);
    EXPECT_EQ(read_write_only.ax, 5);
    for (const DosResult& result : {unopened_read, unopened_close, out_of_table, bad_method,
                                    write_read_only, read_write_only})
        EXPECT_TRUE(result.carry);
}

TEST_F(Files, AProgramHasTwentyHandles) {
    std::vector<DosResult> opens;
    DosResult after_close;
    pc.run([&](Program& program) {
        for (int i = 0; i < 16; ++i)
            opens.push_back(program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE));
        program.close(11);
        after_close = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE);
    });
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(opens[i].ax, FIRST_FILE_HANDLE + i);
    EXPECT_TRUE(opens[15].carry);
    EXPECT_EQ(opens[15].ax, 4);
    EXPECT_EQ(after_close.ax, 11); // the lowest free handle
}

TEST_F(Files, AnInjectedOpenErrorComesBackForItsCountOnly) {
    pc.dos().inject_open_error(13, 2);
    const std::uint64_t host_opens = pc.dos().host_fs_calls().opens;
    std::vector<DosResult> opens;
    pc.run([&](Program& program) {
        for (int i = 0; i < 3; ++i)
            opens.push_back(program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE));
    });
    EXPECT_TRUE(opens[0].carry);
    EXPECT_EQ(opens[0].ax, 13);
    EXPECT_TRUE(opens[1].carry);
    EXPECT_EQ(opens[1].ax, 13);
    EXPECT_FALSE(opens[2].carry);
    EXPECT_EQ(opens[2].ax, FIRST_FILE_HANDLE);
    EXPECT_EQ(pc.dos().host_fs_calls().opens - host_opens, 1u);
}

TEST_F(Files, AnOpenFileReplacedOnTheHostKeepsWhatTheOpenFound) {
    std::string first, after_replace, reopened;
    pc.run([&](Program& program) {
        const std::uint16_t handle = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE).ax;
        program.read(handle, 4);
        first.assign(program.data.buffer, 4);
        // The mail center writes the file anew and renames it over the old one.
        folder.write("share/user/msgs.new", "NEWCONTENTS");
        fs::rename(folder.path() / "share/user/msgs.new", folder.path() / "share/user/msgs.dat");
        program.read(handle, 4);
        after_replace.assign(program.data.buffer, 4);
        program.close(handle);
        const std::uint16_t again = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE).ax;
        program.read(again, 4);
        reopened.assign(program.data.buffer, 4);
    });
    EXPECT_EQ(first, msgs.substr(0, 4));
    EXPECT_EQ(after_replace, msgs.substr(4, 4));
    EXPECT_EQ(reopened, "NEWC");
}

TEST_F(Files, WritesReachTheHostAndAnEmptyWriteCutsTheFile) {
    DosResult written, cut;
    std::string after_write;
    pc.run([&](Program& program) {
        const std::uint16_t handle = program.open("F:\\USER\\NOTE.TXT", 0x02).ax;
        written = program.write(handle, "hello");
        after_write = host_file(folder.path() / "share/user/note.txt");
        program.seek(handle, 0, 2);
        cut = program.write(handle, "");
        program.close(handle);
    });
    EXPECT_EQ(written.ax, 5);
    EXPECT_EQ(after_write, "hello");
    EXPECT_FALSE(cut.carry);
    EXPECT_EQ(host_file(folder.path() / "share/user/note.txt"), "he");
}

} // namespace
