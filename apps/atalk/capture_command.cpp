#include "apps/atalk/commands.h"
#include "apps/atalk/exit_status.h"
#include "atalk/ddp.h"
#include "atalk/llap.h"

#include <iostream>
#include <limits>

namespace atalk_tool {

namespace {

// Whether a frame is one the filter asks for: a DDP datagram of that type, a frame to or from
// that node (a broadcast is to every node).
bool wanted(const CaptureFilter& filter, const atalk::Frame& frame) {
    const auto llap = atalk::decode_llap(frame);
    if (!llap)
        return false;
    if (filter.node && llap->src_node != *filter.node && llap->dst_node != *filter.node &&
        llap->dst_node != atalk::LLAP_NODE_BROADCAST)
        return false;
    if (filter.ddp_type) {
        const auto ddp = atalk::decode_ddp(*llap);
        if (!ddp || ddp->datagram.ddp_type != *filter.ddp_type)
            return false;
    }
    return true;
}

} // namespace

int run_capture(const tool::StationOptions& options, const CaptureOptions& capture_options,
                std::optional<std::uint64_t> run_cycles) {
    // The file first: one that cannot be made is refused before the network is touched.
    atalk::PcapWriter capture(capture_options.path, capture_options.snap_length);
    tool::Station station(options, &capture);
    const CaptureFilter filter = capture_options.filter;
    if (filter.node || filter.ddp_type)
        station.link().set_filter(
            [filter](const atalk::Frame& frame) { return wanted(filter, frame); });
    // A capture only listens: it takes no node number, so it changes nothing on the segment.
    const std::uint64_t until = run_cycles ? station.clock().now_cycles() + *run_cycles
                                           : std::numeric_limits<std::uint64_t>::max();
    const bool ran_out = station.listen(until);
    capture.flush();
    std::cout << "captured " << capture.frames_written() << " frames into " << capture_options.path
              << std::endl;
    return ran_out ? EXIT_DONE : EXIT_INTERRUPTED;
}

} // namespace atalk_tool
