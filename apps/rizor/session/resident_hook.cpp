#include "apps/rizor/session/resident_hook.h"

namespace rizor {

namespace {

// A handler and nothing else: one paragraph holds it.
constexpr std::uint16_t HOOK_PARAGRAPHS = 1;
// Where the interrupted code's FLAGS lie on the stack when the handler is entered: above the
// return offset and segment the interrupt pushed.
constexpr std::uint16_t PUSHED_FLAGS_OFFSET = 4;

} // namespace

wire::Result<void, std::string> hook_after_watcher(workstation::Workstation& ws,
                                                   std::uint8_t vector) {
    dos::Dos& dos = ws.dos();
    const dos::ArenaResult block = dos.allocate(HOOK_PARAGRAPHS, dos.shell_psp());
    if (block.error != 0) {
        return "no memory for another resident program (DOS error " + std::to_string(block.error) +
               ")";
    }
    machine::Machine& machine = ws.machine();
    const pc::FarAddress handler{block.segment, 0};
    const pc::FarAddress previous = machine.vector(vector);
    // Passes the interrupt on as a far jump to the previous handler would: the caller gets
    // back the flags that handler left, and its own interrupt flag, whether that handler ended
    // with IRET (the flags were untouched) or handed back a result in them (as the disk BIOS
    // and DOS do).
    machine.bind_host(
        handler,
        [&machine, previous] {
            pc::Registers& r = machine.registers();
            const std::uint16_t caller_flags = machine.memory().read16(
                pc::FarAddress{r.ss, static_cast<std::uint16_t>(r.sp + PUSHED_FLAGS_OFFSET)});
            machine.call_as_interrupt(previous);
            r.flags = static_cast<std::uint16_t>((r.flags & ~pc::FLAG_INTERRUPT) |
                                                 (caller_flags & pc::FLAG_INTERRUPT));
            return pc::Return::keep_flags;
        },
        "HOOK" + std::to_string(vector));
    machine.set_vector(vector, handler);
    return {};
}

} // namespace rizor
