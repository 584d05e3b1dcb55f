#include "tlkwatch/state.h"

namespace tlkwatch {

void init_tlk_data(TlkData& d, std::uint16_t data_segment) {
    resident::init_common(d.common, data_segment);
    d.socket_closed = 1;
    d.session.session_state = ST_START;
    d.session.problem_report_armed = 1;
}

FarPointer far_pointer(pc::Platform& p, const TlkData& d, const void* object) {
    const std::uint16_t segment = d.common.data_segment;
    return FarPointer{pc::near_offset(p, segment, object), segment};
}

pc::FarAddress far_address(pc::Platform& p, const TlkData& d, const void* object) {
    const FarPointer at = far_pointer(p, d, object);
    return pc::FarAddress{at.segment, at.offset};
}

} // namespace tlkwatch
