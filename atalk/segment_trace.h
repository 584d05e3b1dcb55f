// Puts what an in-process segment carries into the virtual PC's trace ({"ev":"packet"} for each
// frame, {"ev":"net_fault"} for each injected fault) and, when one is given, into a capture.
#pragma once

#include "atalk/packet_event.h"
#include "atalk/pcap_writer.h"
#include "atalk/segment.h"
#include "machine/trace.h"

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

// `capture` may be null; a capture that cannot be written throws CaptureError out of the run.
inline void trace_segment(Segment& segment, machine::Trace& trace, PcapWriter* capture) {
    segment.set_observer(SegmentObserver{
        [&trace, capture](const Frame& frame, std::uint64_t at_cycles) {
            if (trace.active())
                trace.emit("packet", packet_event(frame, "segment"));
            if (capture != nullptr)
                capture->write(frame, at_cycles);
        },
        [&trace](FaultKind kind, const Frame& frame) {
            trace.emit("net_fault", {{"fault", fault_name(kind)}, {"bytes", frame.size()}});
        }});
}

} // namespace atalk
