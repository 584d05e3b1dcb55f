#include "atalk/pcap_writer.h"

#include "atalk/clock.h"

#include <pcap/pcap.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace atalk {

namespace {
// A LocalTalk frame is at most 3 bytes of LLAP header and 600 of data.
constexpr int SNAPSHOT_BYTES = 1024;
} // namespace

struct PcapWriter::Handles {
    pcap_t* dead = nullptr;
    pcap_dumper_t* dumper = nullptr;
    ~Handles() {
        if (dumper != nullptr)
            pcap_dump_close(dumper);
        if (dead != nullptr)
            pcap_close(dead);
    }
};

PcapWriter::PcapWriter(const std::string& path)
    : path_(path), handles_(std::make_unique<Handles>()) {
    handles_->dead = pcap_open_dead(LINKTYPE_LOCALTALK, SNAPSHOT_BYTES);
    if (handles_->dead == nullptr)
        throw CaptureError("cannot write the capture " + path + ": no capture handle");
    handles_->dumper = pcap_dump_open(handles_->dead, path.c_str());
    if (handles_->dumper == nullptr)
        throw CaptureError("cannot write the capture " + path + ": " + pcap_geterr(handles_->dead));
}

PcapWriter::~PcapWriter() = default;

void PcapWriter::write(const Frame& frame, std::uint64_t at_cycles) {
    pcap_pkthdr header{};
    const std::uint64_t seconds = at_cycles / CYCLES_PER_SECOND;
    const std::uint64_t rest = at_cycles % CYCLES_PER_SECOND;
    header.ts.tv_sec = static_cast<time_t>(seconds);
    header.ts.tv_usec = static_cast<suseconds_t>(rest * 1000000 / CYCLES_PER_SECOND);
    header.caplen = static_cast<bpf_u_int32>(frame.size());
    header.len = static_cast<bpf_u_int32>(frame.size());
    errno = 0;
    pcap_dump(reinterpret_cast<u_char*>(handles_->dumper), &header, frame.data());
    // pcap_dump reports nothing itself; the stream it writes to does.
    if (std::ferror(pcap_dump_file(handles_->dumper)) != 0)
        throw CaptureError("cannot write the capture " + path_ + ": " + std::strerror(errno));
    ++frames_;
}

void PcapWriter::flush() {
    if (pcap_dump_flush(handles_->dumper) != 0)
        throw CaptureError("cannot write the capture " + path_ + ": " + std::strerror(errno));
}

} // namespace atalk
