#include "atalk/pcap_writer.h"

#include "atalk/clock.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace atalk {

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

PcapWriter::PcapWriter(const std::string& path, std::uint32_t snap_length)
    : path_(path), handles_(std::make_unique<Handles>()), snap_length_(snap_length) {
    handles_->dead = pcap_open_dead(LINKTYPE_LOCALTALK, static_cast<int>(snap_length));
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
    const std::int64_t at_us = clock_start_us_ + static_cast<std::int64_t>(seconds) * 1000000 +
                               static_cast<std::int64_t>(rest * 1000000 / CYCLES_PER_SECOND);
    header.ts.tv_sec = static_cast<time_t>(at_us / 1000000);
    header.ts.tv_usec = static_cast<suseconds_t>(at_us % 1000000);
    header.caplen = static_cast<bpf_u_int32>(std::min<std::size_t>(frame.size(), snap_length_));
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
