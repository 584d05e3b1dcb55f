/*
 * Works out which stretches of the caller's memory a command or a listener's answer lets the
 * driver write, and tells whether a given write lies inside them. For a command, its row in one
 * table decides whether a further field and the buffer join the status word; for a listener there
 * is just the buffer it gave. The finished value is a snapshot: the later checks and the report
 * text use the stored stretches and do not read the parameter block again.
 */
#include "atalk_card/caller_buffers.h"

#include "atalk_card/driver.h"
#include "atalk_card/parameter_block.h"
#include "machine/hex.h"

namespace atalk_card {

namespace {

// Each command's writes besides the status word, which every command served answers in.
struct CommandWrites {
    std::uint16_t command;
    std::uint16_t field;       // a further field of the block it answers in
    std::uint16_t field_bytes; // 0: none
    bool names_buffer;         // the buffer at BUFFER, BUFFER_BYTES long, takes its result
};

// The whole command word is compared, so an asynchronous form needs a row of its own beside the
// plain one. A command without a row names nothing, and a store made for it counts as outside.
constexpr CommandWrites COMMAND_WRITES[] = {
    {COMMAND_INITIALISE, 0, 0, false},
    {COMMAND_NETWORK_INFO, 0, 0, true}, // this network, the node, the router
    {COMMAND_TIMER, 0, 0, false},
    {COMMAND_CANCEL_TIMER, 0, 0, false},
    {COMMAND_OPEN_SOCKET, block_field::SOCKET, 1, false}, // the socket opened
    {COMMAND_CLOSE_SOCKET, 0, 0, false},
    {COMMAND_DDP_WRITE, 0, 0, false},
    {COMMAND_DDP_WRITE | ASYNC_FLAG, 0, 0, false},
    {COMMAND_NBP_REGISTER, 0, 0, false},
    {COMMAND_NBP_REMOVE, 0, 0, false},
    {COMMAND_NBP_LOOKUP, 0, 0, true}, // the matches
    {COMMAND_NBP_LOOKUP | ASYNC_FLAG, 0, 0, true},
};

} // namespace

void CallerBuffers::add(pc::FarAddress at, std::uint32_t bytes) {
    // Three slots hold the most that a row names: status, field and buffer.
    if (count_ < MAX_STRETCHES)
        stretches_[count_++] = Stretch{at, bytes};
}

std::string CallerBuffers::what() const {
    std::string text =
        listener_answer_ ? "the listener's answer: " : "command " + machine::hex4(command_) + ": ";
    for (int i = 0; i < count_; ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(stretches_[i].bytes) + " bytes at " +
                machine::far_text(stretches_[i].at);
    return text;
}

CallerBuffers CallerBuffers::of_command(const machine::Memory& memory, pc::FarAddress block,
                                        std::uint16_t command, std::uint16_t caller_cs) {
    CallerBuffers named;
    named.caller_cs_ = caller_cs;
    named.command_ = command;
    for (const CommandWrites& row : COMMAND_WRITES) {
        if (row.command != command)
            continue;
        named.add(block.plus(block_field::STATUS), block_field::STATUS_BYTES);
        if (row.field_bytes != 0)
            named.add(block.plus(row.field), row.field_bytes);
        if (row.names_buffer) {
            const std::uint32_t far = memory.read32(block.plus(block_field::BUFFER));
            const pc::FarAddress buffer{static_cast<std::uint16_t>(far >> 16),
                                        static_cast<std::uint16_t>(far)};
            named.add(buffer, memory.read16(block.plus(block_field::BUFFER_BYTES)));
        }
        break;
    }
    return named;
}

CallerBuffers CallerBuffers::of_listener_answer(pc::FarAddress buffer, std::uint16_t room,
                                                std::uint16_t listener_cs) {
    CallerBuffers named;
    named.caller_cs_ = listener_cs;
    named.listener_answer_ = true;
    named.add(buffer, room);
    return named;
}

// Compares linear addresses, so another segment and offset for the same byte still match. The run
// must fit whole into one stretch: with 16 bytes from linear 1000h, two bytes at 100Eh fit and two
// at 100Fh do not.
bool CallerBuffers::holds(pc::FarAddress at, std::uint16_t bytes) const {
    const std::uint32_t first = at.linear();
    for (int i = 0; i < count_; ++i) {
        const std::uint32_t start = stretches_[i].at.linear();
        if (first >= start && first + bytes <= start + stretches_[i].bytes)
            return true;
    }
    return false;
}

} // namespace atalk_card
