// The mounted folders' lookup on its own, run both ways a path is confined to its folder (the
// kernel's resolution beneath it, and one component at a time): every name DOS may reach is
// found, under the host spelling DOS's rules choose, and nothing outside the folder, no link
// leading out and no special file is ever opened.
#include "dos/dos_path.h"
#include "dos/host_drives.h"
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using dos::Access;
using dos::BeneathWay;

std::string way_name(BeneathWay way) {
    return way == BeneathWay::kernel ? "Kernel" : "Components";
}

// The ways this host can run: the component way always, the kernel's where it has one.
std::vector<BeneathWay> ways_here() {
    std::vector<BeneathWay> ways{BeneathWay::components};
    if (dos::best_beneath_way() == BeneathWay::kernel)
        ways.push_back(BeneathWay::kernel);
    return ways;
}

void make_socket_file(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::copy_n(path.c_str(), path.string().size(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A mail share on share/ with a secret beside it, links out of it and within it (spelt in
// lower case, where the lookup finds them, and in upper case, where a DOS spelling reaches
// them in one call), names differing only in case, names DOS cannot see, and special files.
struct Share {
    dos_test::TempFolder folder;
    fs::path root = folder.path() / "share";

    Share() {
        folder.write("secret.txt", "secret");
        folder.write("SECRET.TXT", "secret");
        folder.write("share/user/msgs.dat", "lower");
        folder.write("share/both/MSGS.DAT", "exact");
        folder.write("share/both/msgs.dat", "lower");
        folder.write("share/both/Msgs.dat", "mixed");
        folder.write("share/two/msgs.dat", "lower");
        folder.write("share/two/mSgs.dat", "second");
        folder.write("share/two/Msgs.dat", "mixed");
        folder.write("share/Case/x.txt", "first folder");
        folder.write("share/case/x.txt", "second folder");
        folder.write("share/long/msgs.data", "cut");
        folder.write("share/long/toolongname.txt", "cut");
        folder.write("share/long/msgs.dat.", "dotted");
        const fs::path top = folder.path();
        fs::create_directory_symlink(top, root / "out");
        fs::create_directory_symlink(top, root / "OUTUP");
        fs::create_symlink(top / "secret.txt", root / "link.txt");
        fs::create_symlink(top / "secret.txt", root / "LINKUP.TXT");
        fs::create_symlink("../secret.txt", root / "RELOUT.TXT");
        fs::create_directory_symlink(root / "user", root / "inlink");
        fs::create_directory_symlink(root / "user", root / "INUP");
        fs::create_directory_symlink("user", root / "RELIN");
        fs::create_directory_symlink("../share/user", root / "AROUND");
        fs::create_symlink(root / "user/msgs.dat", root / "FILELINK.DAT");
        fs::create_symlink("user", root / "DIRLINK.DAT");
        fs::create_symlink(root / "nothing", root / "DANGLING.DAT");
        fs::create_symlink(root / "LOOP.DAT", root / "LOOP.DAT");
        ::mkfifo((root / "PIPE").c_str(), 0600);
        ::mkfifo((root / "user/pipe.dat").c_str(), 0600);
        make_socket_file(root / "SOCK");
    }
};

struct LookupCase {
    const char* label;
    const char* path;
    Access access;
    std::uint16_t error; // 0: opened
    const char* content; // what the opened file holds
};

class Lookup : public ::testing::TestWithParam<std::tuple<BeneathWay, LookupCase>> {};

TEST_P(Lookup, OpensWhatDosMayReachAndRefusesTheRest) {
    const auto& [way, c] = GetParam();
    Share share;
    dos::HostDrives drives(way);
    drives.mount('F', share.root, {});
    const dos::ParsedPath parsed = dos::parse_dos_path(c.path, 'F');
    ASSERT_EQ(parsed.error, 0) << c.path;
    const dos::HostOpen opened = drives.open(parsed.path, c.access);
    EXPECT_EQ(opened.error, c.error);
    if (c.error != 0) {
        EXPECT_LT(opened.fd, 0);
        return;
    }
    ASSERT_GE(opened.fd, 0);
    char bytes[64] = {};
    const long got = drives.read(opened.fd, 0, bytes, sizeof bytes);
    drives.close(opened.fd);
    EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max(got, 0L))), c.content);
}

constexpr Access R = Access::read;
constexpr Access W = Access::write;
constexpr Access RW = Access::read_write;

INSTANTIATE_TEST_SUITE_P(
    Paths, Lookup,
    ::testing::Combine(
        ::testing::ValuesIn(ways_here()),
        ::testing::Values(
            // Case-insensitive names, and which host spelling DOS finds.
            LookupCase{"LowerCaseHostNames", "F:\\USER\\MSGS.DAT", R, 0, "lower"},
            LookupCase{"ExactSpellingWins", "F:\\BOTH\\MSGS.DAT", R, 0, "exact"},
            LookupCase{"ElseTheFirstInByteOrder", "F:\\TWO\\MSGS.DAT", R, 0, "mixed"},
            LookupCase{"FoldersDifferingInCase", "F:\\CASE\\X.TXT", R, 0, "first folder"},
            LookupCase{"HostNameThatNeedsCutting", "F:\\LONG\\MSGS.DAT", R, 2, ""},
            LookupCase{"LongHostNameCutByDos", "F:\\LONG\\TOOLONGN.TXT", R, 2, ""},
            // Paths and links inside the folder.
            LookupCase{"LinkedFolderInside", "F:\\INLINK\\MSGS.DAT", R, 0, "lower"},
            LookupCase{"LinkedFolderInsideSpeltAsDos", "F:\\INUP\\MSGS.DAT", R, 0, "lower"},
            LookupCase{"RelativeLinkInside", "F:\\RELIN\\MSGS.DAT", R, 0, "lower"},
            LookupCase{"LinkOutAndBackIn", "F:\\AROUND\\MSGS.DAT", R, 0, "lower"},
            LookupCase{"LinkedFileInside", "F:\\FILELINK.DAT", R, 0, "lower"},
            // Nothing outside the folder.
            LookupCase{"LinkedFolderLeadingOut", "F:\\OUT\\SECRET.TXT", R, 5, ""},
            LookupCase{"LinkedFolderLeadingOutSpeltAsDos", "F:\\OUTUP\\SECRET.TXT", R, 5, ""},
            LookupCase{"LinkedFileLeadingOut", "F:\\LINK.TXT", R, 5, ""},
            LookupCase{"LinkedFileLeadingOutSpeltAsDos", "F:\\LINKUP.TXT", R, 5, ""},
            LookupCase{"LinkedFileLeadingOutForWriting", "F:\\LINKUP.TXT", W, 5, ""},
            LookupCase{"RelativeLinkLeadingOut", "F:\\RELOUT.TXT", R, 5, ""},
            LookupCase{"DanglingLink", "F:\\DANGLING.DAT", R, 5, ""},
            LookupCase{"LinkToItself", "F:\\LOOP.DAT", R, 5, ""},
            LookupCase{"SecretBesideTheFolder", "F:\\SECRET.TXT", R, 2, ""},
            // Only regular files.
            LookupCase{"ADirectory", "F:\\USER", R, 5, ""},
            LookupCase{"ADirectoryForWriting", "F:\\USER", W, 5, ""},
            LookupCase{"ALinkToADirectory", "F:\\DIRLINK.DAT", R, 5, ""},
            LookupCase{"AFifo", "F:\\PIPE", R, 5, ""},
            LookupCase{"AFifoForWriting", "F:\\PIPE", W, 5, ""},
            LookupCase{"AFifoForReadingAndWriting", "F:\\PIPE", RW, 5, ""},
            LookupCase{"AFifoUnderAnotherSpelling", "F:\\USER\\PIPE.DAT", R, 5, ""},
            LookupCase{"ASocket", "F:\\SOCK", R, 5, ""},
            // What is not there.
            LookupCase{"MissingFile", "F:\\USER\\NOFILE.DAT", R, 2, ""},
            LookupCase{"MissingFolder", "F:\\NODIR\\MSGS.DAT", R, 3, ""},
            LookupCase{"AFileAsAFolder", "F:\\USER\\MSGS.DAT\\X", R, 3, ""},
            LookupCase{"ALinkedFileAsAFolder", "F:\\FILELINK.DAT\\X", R, 3, ""},
            LookupCase{"UnmountedDrive", "Q:\\MSGS.DAT", R, 3, ""})),
    [](const auto& instance) {
        return way_name(std::get<0>(instance.param)) + "_" + std::get<1>(instance.param).label;
    });

// The confined open itself, for paths no DOS name can spell: ".." never climbs out.
TEST(BeneathOpen, NeverClimbsOutOfTheFolder) {
    Share share;
    const int root = ::open(share.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    for (BeneathWay way : ways_here()) {
        SCOPED_TRACE(way_name(way));
        for (const char* out : {"../secret.txt", "user/../../secret.txt", "/etc/passwd"}) {
            EXPECT_LT(dos::open_beneath(root, out, O_RDONLY, dos::LinksBeneath::refuse, way), 0)
                << out;
        }
        for (const char* in : {"", "user/msgs.dat"}) {
            const int fd = dos::open_beneath(root, in, O_RDONLY, dos::LinksBeneath::refuse, way);
            EXPECT_GE(fd, 0) << in;
            ::close(fd);
        }
    }
    ::close(root);
}

// Times set long ago and always the same, as a copy that keeps times leaves them: the index
// takes such a folder as settled, and only its change time shows that it changed.
void settle(const fs::path& folder) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// Host folders change between opens; each open answers for the folder as it is then.
class Changes : public ::testing::TestWithParam<BeneathWay> {
protected:
    std::string read_all(const char* path) {
        const dos::HostOpen opened = drives.open(dos::parse_dos_path(path, 'F').path, R);
        if (opened.fd < 0)
            return "error " + std::to_string(opened.error);
        char bytes[64] = {};
        const long got = drives.read(opened.fd, 0, bytes, sizeof bytes);
        drives.close(opened.fd);
        return std::string(bytes, static_cast<std::size_t>(std::max(got, 0L)));
    }
    dos_test::TempFolder folder;
    fs::path root = folder.path() / "share";
    dos::HostDrives drives{GetParam()};
};

TEST_P(Changes, EachOpenSeesTheFolderAsItIsNow) {
    folder.write("share/mail/msgs.dat", "lower");
    settle(root / "mail");
    settle(root);
    drives.mount('F', root, {});
    EXPECT_EQ(read_all("F:\\MAIL\\MSGS.DAT"), "lower");
    EXPECT_EQ(read_all("F:\\MAIL\\NEW.DAT"), "error 2");

    // Spellings that come first in byte order, made after the folder was indexed: one as the
    // host makes it, one with the folder's times then set back as they were.
    folder.write("share/mail/Msgs.dat", "mixed");
    EXPECT_EQ(read_all("F:\\MAIL\\MSGS.DAT"), "mixed");
    settle(root / "mail");
    EXPECT_EQ(read_all("F:\\MAIL\\MSGS.DAT"), "mixed");
    folder.write("share/mail/MSgs.dat", "earlier");
    settle(root / "mail");
    EXPECT_EQ(read_all("F:\\MAIL\\MSGS.DAT"), "earlier");
    // A new name.
    folder.write("share/mail/new.dat", "new");
    EXPECT_EQ(read_all("F:\\MAIL\\NEW.DAT"), "new");
    // Names removed.
    fs::remove(root / "mail/MSgs.dat");
    fs::remove(root / "mail/Msgs.dat");
    EXPECT_EQ(read_all("F:\\MAIL\\MSGS.DAT"), "lower");
    fs::remove(root / "mail/msgs.dat");
    EXPECT_EQ(read_all("F:\\MAIL\\MSGS.DAT"), "error 2");
    // A folder replaced by another of the same DOS name.
    fs::rename(root / "mail", root / "old");
    folder.write("share/Mail/msgs.dat", "replaced");
    settle(root / "Mail");
    settle(root);
    EXPECT_EQ(read_all("F:\\MAIL\\MSGS.DAT"), "replaced");
}

INSTANTIATE_TEST_SUITE_P(Ways, Changes, ::testing::ValuesIn(ways_here()),
                         [](const auto& instance) { return way_name(instance.param); });

// The index of a settled folder is kept as long as neither of its times moves.
TEST(FolderIndex, IsKeptOnlyWhileTheFolderIsSettledAndUnchanged) {
    dos_test::TempFolder folder;
    folder.write("msgs.dat", "");
    folder.write("Msgs.dat", "");
    folder.write("msgs.data", "");
    const auto scanned = [&] {
        dos::FolderIndex index;
        EXPECT_TRUE(index.scan(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY)));
        return index;
    };
    const auto status = [&] {
        struct stat now {};
        ::stat(folder.path().c_str(), &now);
        return now;
    };
    const dos::FolderIndex just_changed = scanned();
    EXPECT_EQ(just_changed.host_name("MSGS.DAT"), "Msgs.dat");
    EXPECT_EQ(just_changed.host_name("NONE.DAT"), std::nullopt);
    EXPECT_FALSE(just_changed.current_for(status()));

    settle(folder.path());
    const dos::FolderIndex settled = scanned();
    EXPECT_TRUE(settled.current_for(status()));
    folder.write("new.dat", "");
    EXPECT_FALSE(settled.current_for(status())); // modified
    const dos::FolderIndex settled_again = (settle(folder.path()), scanned());
    folder.write("newer.dat", "");
    settle(folder.path());
    EXPECT_FALSE(settled_again.current_for(status())); // the same times, but changed since
}

} // namespace
