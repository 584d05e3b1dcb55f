// What a node sees of the wire under it: LLAP frames out, LLAP frames in. The in-process
// segment and LocalTalk over UDP both stand behind this.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace atalk {

// One LLAP frame as it crosses a link: destination node, source node, type, data.
using Frame = std::vector<std::uint8_t>;

class Link {
public:
    using Receiver = std::function<void(const Frame&)>;
    virtual ~Link() = default;
    // Puts a frame on the wire; every other node on the link may receive it, the sender never.
    virtual void send(const Frame& frame) = 0;
    // Where frames that arrive go; none until one is set.
    virtual void set_receiver(Receiver receiver) = 0;
};

} // namespace atalk
