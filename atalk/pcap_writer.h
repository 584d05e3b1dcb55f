// A capture of what a link carries: every LLAP frame with its time, in a pcap file of link type
// 114 (LocalTalk) that standard dissectors read. Times are those of the network's clock,
// counted from the start of the capture's clock (boot, in the virtual PC).
#pragma once

#include "atalk/link.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace atalk {

// The file could not be opened or written; the message names it and says why.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PcapWriter {
public:
    static constexpr int LINKTYPE_LOCALTALK = 114;

    // Throws CaptureError when the file cannot be made.
    explicit PcapWriter(const std::string& path);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // Throws CaptureError when the frame cannot be written (a full disk, for one).
    void write(const Frame& frame, std::uint64_t at_cycles);
    // Writes out what is buffered; throws CaptureError on failure.
    void flush();
    std::uint64_t frames_written() const { return frames_; }

private:
    std::string path_;
    struct Handles;
    std::unique_ptr<Handles> handles_;
    std::uint64_t frames_ = 0;
};

} // namespace atalk
