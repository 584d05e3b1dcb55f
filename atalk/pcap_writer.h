// A capture of what a link carries: every LLAP frame with its time, in a pcap file of link type
// 114 (LocalTalk) that standard dissectors read. Times are those of the network's clock,
// counted from the start of the capture's clock (boot, in the virtual PC), after the moment
// set as the clock's start: a host tool sets the host's time there, so that each frame carries
// the host's time of day when it passed.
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

    // A LocalTalk frame is at most 3 bytes of LLAP header and 600 of data.
    static constexpr std::uint32_t WHOLE_FRAMES = 1024;

    // Throws CaptureError when the file cannot be made. Of each frame at most `snap_length`
    // bytes are kept (the file still gives each frame's whole length).
    explicit PcapWriter(const std::string& path, std::uint32_t snap_length = WHOLE_FRAMES);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // Throws CaptureError when the frame cannot be written (a full disk, for one).
    void write(const Frame& frame, std::uint64_t at_cycles);
    // Writes out what is buffered; throws CaptureError on failure.
    void flush();
    // The time of day, in microseconds since 1970, that cycle 0 of the clock stands for.
    void set_clock_start(std::int64_t unix_microseconds) { clock_start_us_ = unix_microseconds; }
    std::uint64_t frames_written() const { return frames_; }

private:
    std::string path_;
    struct Handles;
    std::unique_ptr<Handles> handles_;
    std::uint64_t frames_ = 0;
    std::uint32_t snap_length_ = WHOLE_FRAMES;
    std::int64_t clock_start_us_ = 0;
};

} // namespace atalk
