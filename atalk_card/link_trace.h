// Puts what a link of the virtual PC carries into its trace ({"ev":"packet"} for each frame,
// {"ev":"net_fault"} for each fault the in-process segment injects) and, when one is given,
// into a capture.
#pragma once

#include "atalk/packet_event.h"
#include "atalk/pcap_writer.h"
#include "atalk/segment.h"
#include "machine/trace.h"

#include <functional>

namespace atalk {

inline const char* fault_name(FaultKind kind) {
    switch (kind) {
    case FaultKind::loss:
        return "loss";
    case FaultKind::duplication:
        return "duplication";
    case FaultKind::delay:
        return "delay";
    case FaultKind::reordering:
        return "reordering";
    case FaultKind::corruption:
        return "corruption";
    }
    return "fault";
}

using CarriedFrame = std::function<void(const Frame& frame, std::uint64_t at_cycles)>;

// What to do with each frame `link` ("segment", "ltoudp") carries. `capture` may be null; a
// capture that cannot be written throws CaptureError out of the run.
inline CarriedFrame frames_into(machine::Trace& trace, PcapWriter* capture, const char* link) {
    return [&trace, capture, link](const Frame& frame, std::uint64_t at_cycles) {
        if (trace.active())
            trace.emit("packet", packet_event(frame, link));
        if (capture != nullptr)
            capture->write(frame, at_cycles);
    };
}

inline void trace_segment(Segment& segment, machine::Trace& trace, PcapWriter* capture) {
    segment.set_observer(SegmentObserver{
        frames_into(trace, capture, "segment"), [&trace](FaultKind kind, const Frame& frame) {
            trace.emit("net_fault", {{"fault", fault_name(kind)}, {"bytes", frame.size()}});
        }});
}

} // namespace atalk
