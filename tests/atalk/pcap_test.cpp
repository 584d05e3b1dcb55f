// The capture: a pcap file of link type 114 that holds every frame with its time, which
// libpcap reads back and, where it is installed, tshark dissects as LLAP, DDP and NBP.
#include "atalk/clock.h"
#include "atalk/pcap_writer.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using atalk::Frame;

// An NBP lookup for =:=@* broadcast with a short DDP header from node 0x10, socket 2.
const Frame LOOKUP = {0xFF, 0x10, 0x01,                   // LLAP: to all, from 0x10, short DDP
                      0x00, 0x12, 0x02, 0x02, 0x02,       // DDP: 18 bytes, sockets 2 -> 2, NBP
                      0x21, 0x07,                         // LkUp, one tuple, id 7
                      0x00, 0x00, 0x10, 0x02, 0x00,       // reply to 0.16:2, enumerator 0
                      0x01, '=',  0x01, '=',  0x01, '*'}; // =:=@*

struct TempFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("atalk-capture-" + std::to_string(::getpid()) + ".pcap");
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

TEST(Capture, HoldsEveryFrameWithItsTimeAsLocalTalk) {
    TempFile file;
    {
        atalk::PcapWriter writer(file.path.string());
        writer.write(LOOKUP, atalk::CYCLES_PER_SECOND * 3 / 2); // 1.5 s
        writer.write(Frame{0x10, 0x10, 0x81}, atalk::CYCLES_PER_SECOND * 2);
        EXPECT_EQ(writer.frames_written(), 2u);
    }
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* reader = pcap_open_offline(file.path.c_str(), error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_EQ(pcap_datalink(reader), 114);
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    ASSERT_EQ(pcap_next_ex(reader, &header, &bytes), 1);
    EXPECT_EQ(Frame(bytes, bytes + header->caplen), LOOKUP);
    EXPECT_EQ(header->ts.tv_sec, 1);
    EXPECT_EQ(header->ts.tv_usec, 500000);
    ASSERT_EQ(pcap_next_ex(reader, &header, &bytes), 1);
    EXPECT_EQ(header->caplen, 3u);
    EXPECT_EQ(pcap_next_ex(reader, &header, &bytes), PCAP_ERROR_BREAK);
    pcap_close(reader);
}

TEST(Capture, AFileThatCannotBeMadeIsNamedInTheError) {
    try {
        atalk::PcapWriter writer("/nonexistent-folder/capture.pcap");
        FAIL() << "the capture was opened";
    } catch (const atalk::CaptureError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/capture.pcap"),
                  std::string::npos);
    }
}

TEST(Capture, AFullDiskStopsTheCaptureWithAnError) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    atalk::PcapWriter writer("/dev/full");
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i)
                writer.write(LOOKUP, static_cast<std::uint64_t>(i));
            writer.flush();
        },
        atalk::CaptureError);
}

TEST(Capture, TsharkDissectsTheLookup) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    TempFile file;
    {
        atalk::PcapWriter writer(file.path.string());
        writer.write(LOOKUP, 0);
    }
    const std::string command = "tshark -r " + file.path.string() +
                                " -T fields -e llap.type -e ddp.type -e ddp.dst_socket -e nbp.op"
                                " -e nbp.object -e nbp.type -e nbp.zone 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(line), "0x01\t2\t2\t2\t=\t=\t*\n");
}

} // namespace
