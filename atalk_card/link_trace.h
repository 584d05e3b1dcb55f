// Puts what a link of the virtual PC carries into its trace ({"ev":"packet"} for each frame,
// {"ev":"net_fault"} for each fault the in-process segment injects) and, when one is given,
// into a capture.
#pragma once

#include "atalk/packet_event.h"
#include "atalk/pcap_writer.h"
#include "atalk/segment.h"
#include "machine/trace.h"

#include <functional>

namespace atalk_card {

inline const char* fault_name(atalk::FaultKind kind) {
    switch (kind) {
    case atalk::FaultKind::loss:
        return "loss";
    case atalk::FaultKind::duplication:
        return "duplication";
    case atalk::FaultKind::delay:
        return "delay";
    case atalk::FaultKind::reordering:
        return "reordering";
    case atalk::FaultKind::corruption:
        return "corruption";
    }
    return "fault";
}

using CarriedFrame = std::function<void(const atalk::Frame& frame, std::uint64_t at_cycles)>;

// What to do with each frame `link` ("segment", "ltoudp") carries. `capture` may be null; a
// capture that cannot be written throws CaptureError out of the run.
inline CarriedFrame frames_into(machine::Trace& trace, atalk::PcapWriter* capture,
                                const char* link) {
    return [&trace, capture, link](const atalk::Frame& frame, std::uint64_t at_cycles) {
        if (trace.active())
            trace.emit("packet", atalk::packet_event(frame, link));
        if (capture != nullptr)
            capture->write(frame, at_cycles);
    };
}

inline void trace_segment(atalk::Segment& segment, machine::Trace& trace,
                          atalk::PcapWriter* capture) {
    segment.set_observer(atalk::SegmentObserver{
        frames_into(trace, capture, "segment"),
        [&trace](atalk::FaultKind kind, const atalk::Frame& frame) {
            trace.emit("net_fault", {{"fault", fault_name(kind)}, {"bytes", frame.size()}});
        }});
}

} // namespace atalk_card
