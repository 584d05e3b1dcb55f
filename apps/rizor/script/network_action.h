// The script actions that act on TLKWATCH's network: the mail center's server misbehaving as
// tests need it, and the in-process segment's faults. They are read by script.cpp and done by
// the TLKWATCH part of a session; SHRWATCH's runs refuse them.
//
//   center refuse-version open|begin [count=N]   status 2 to the next N MC_OPENs or REQ_BEGINs
//   center status begin|query|notice|mail STATUS [count=N]   STATUS (-32768..32767) in the
//                               next N answers to that request
//   center silent DURATION      the server hears but answers nothing for that long
//   center away DURATION        the server leaves the network for that long
//   center drop-next            the server drops the next datagram it receives
//   center repeat-next          the server sends its next datagram twice
//   center probe VALUE          the server sends an MC_PROBE with VALUE (0..4294967295)
//   net loss|dup|reorder|corrupt P   each frame meets it with probability P (0..1); or
//                               next=N: the next N frames do
//   net delay DURATION          every frame arrives that much later (0s: no delay)
//   net partition on|off        the PC's node hears no other node, and none hears it
#pragma once

#include "atalk/segment.h"

#include <cstdint>
#include <variant>

namespace rizor {

enum class CenterStep : std::uint8_t { open, begin };
enum class CenterRequest : std::uint8_t { begin, query, notice, mail };

struct CenterRefuseVersion {
    CenterStep at = CenterStep::open;
    std::uint32_t count = 1;
    friend bool operator==(CenterRefuseVersion, CenterRefuseVersion) = default;
};

struct CenterFailRequest {
    CenterRequest request = CenterRequest::begin;
    std::int16_t status = 0;
    std::uint32_t count = 1;
    friend bool operator==(CenterFailRequest, CenterFailRequest) = default;
};

struct CenterSilent {
    std::uint64_t cycles = 0;
    friend bool operator==(CenterSilent, CenterSilent) = default;
};

struct CenterAway {
    std::uint64_t cycles = 0;
    friend bool operator==(CenterAway, CenterAway) = default;
};

struct CenterDropNext {
    friend bool operator==(CenterDropNext, CenterDropNext) = default;
};

struct CenterRepeatNext {
    friend bool operator==(CenterRepeatNext, CenterRepeatNext) = default;
};

struct CenterProbe {
    std::uint32_t value = 0;
    friend bool operator==(CenterProbe, CenterProbe) = default;
};

struct NetFault {
    atalk::FaultKind kind = atalk::FaultKind::loss;
    atalk::FaultSetting setting;
    friend bool operator==(const NetFault& a, const NetFault& b) {
        return a.kind == b.kind && a.setting.probability == b.setting.probability &&
               a.setting.next_frames == b.setting.next_frames;
    }
};

struct NetDelay {
    std::uint64_t cycles = 0;
    friend bool operator==(NetDelay, NetDelay) = default;
};

struct NetPartition {
    bool on = false;
    friend bool operator==(NetPartition, NetPartition) = default;
};

using NetworkAction =
    std::variant<CenterRefuseVersion, CenterFailRequest, CenterSilent, CenterAway, CenterDropNext,
                 CenterRepeatNext, CenterProbe, NetFault, NetDelay, NetPartition>;

// Whether the action needs the in-process segment (a fault of the network itself) rather than
// the mail center's server.
inline bool acts_on_segment(const NetworkAction& action) {
    return std::holds_alternative<NetFault>(action) || std::holds_alternative<NetDelay>(action) ||
           std::holds_alternative<NetPartition>(action);
}

} // namespace rizor
