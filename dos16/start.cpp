// Start-up and dispatch of the real-mode build. DOS loads the .COM file at PSP:0100, which makes
// PSP + 10h the program's code segment, its code block at offset 0 as in the virtual PC. The
// compiled code, its constants and the resident C++ stack follow the block, and the program's
// data segment (its state and its own stack, the area the image names) starts at the next
// paragraph. Start-up writes an entry call at each routine's offset and enters the program's
// entry routine as DOS would: CS the code segment, DS = ES = the PSP, SS:SP at the end of the
// data area.
#include "dos16/program.h"

#include <cstdint>

extern "C" {
// With the thunk's own state, so that a program's code segment can take it (dos16/code_rooms.ld).
[[gnu::section(".data.dos16_entry")]] pc::Registers* dos16_registers = nullptr;
void dos16_thunk();
extern char __image_end[];
// The end of the start-up-only code, which com.ld puts after the data area.
extern char __load_end[];
// What the entry code's pieces fill of each room of the code segment (dos16/code_rooms.ld).
// Weak: a program without rooms has none of them, and each is then empty.
[[gnu::weak]] extern char dos16_dispatch_room_used[], dos16_dispatch_room_used_end[];
[[gnu::weak]] extern char dos16_far_call_room_used[], dos16_far_call_room_used_end[];
[[gnu::weak]] extern char dos16_thunk_room_used[], dos16_thunk_room_used_end[];
// Called by the entry thunk, with its arguments on the stack.
[[gnu::regparm(0)]] pc::Return dos16_dispatch(pc::Registers* file, std::uint32_t offset);
void dos16_start();
}

namespace {

constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
constexpr std::uint16_t PSP_MEMORY_TOP = 0x02;
constexpr std::uint8_t CALL_FAR_OPCODE = 0x9A;
// Room that start-up itself needs on the stack DOS gave the .COM file, above the data area.
constexpr std::uint32_t START_STACK_BYTES = 2048;
constexpr std::uint8_t EXIT_NO_ROOM = 0xFF;
constexpr std::uint8_t EXIT_ENTRY_CALL_ON_ENTRY_CODE = 0xFE;

struct RealModePc final : pc::Platform {};
[[gnu::section(".data.dos16_entry")]] RealModePc the_pc;

std::uint16_t current_flags() {
    std::uint16_t flags;
    asm volatile("pushfw\n\tpopw %w0" : "=r"(flags));
    return flags;
}

std::uint16_t stack_pointer() {
    std::uint16_t sp;
    asm volatile("movw %%sp, %w0" : "=r"(sp));
    return sp;
}

// Whether an entry call at `offset` of the code segment would lie on the bytes from `begin` to
// `end` (image addresses).
bool lies_on(std::uint16_t offset, const char* begin, const char* end) {
    const std::uint32_t at = PSP_PARAGRAPHS * 16u + offset;
    return at < reinterpret_cast<std::uint32_t>(end) &&
           at + dos16::ENTRY_CALL_BYTES > reinterpret_cast<std::uint32_t>(begin);
}

[[noreturn]] void terminate(std::uint8_t code) {
    asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(0x4C00 | code)));
    __builtin_unreachable();
}

} // namespace

[[gnu::regparm(0)]] pc::Return dos16_dispatch(pc::Registers* file, std::uint32_t offset) {
    const pc::ProgramImage& image = dos16::program_image();
    pc::Registers* const outer = dos16_registers;
    dos16_registers = file;
    pc::Return how = pc::Return::normal;
    for (std::uint16_t i = 0; i < image.routine_count; ++i)
        if (image.routines[i].offset == offset) {
            how = image.routines[i].routine(the_pc);
            break;
        }
    dos16_registers = outer;
    return how;
}

void dos16_start() {
    const pc::ProgramImage& image = dos16::program_image();
    pc::Registers file{};
    dos16_registers = &file;
    pc::Registers& r = file;
    asm volatile("movw %%ds, %w0" : "=r"(r.ds));
    const std::uint16_t psp = r.ds;
    const auto code_segment = static_cast<std::uint16_t>(psp + PSP_PARAGRAPHS);
    const auto image_end = reinterpret_cast<std::uint32_t>(__image_end);
    const auto data_segment = static_cast<std::uint16_t>(psp + (image_end + 15) / 16);

    // The data area and the start-up code after it must lie inside the block DOS gave, below
    // the stack start-up runs on.
    const std::uint32_t area_end = (data_segment - psp) * 16u + image.data_bytes;
    const auto load_end = reinterpret_cast<std::uint32_t>(__load_end);
    const std::uint32_t data_end = area_end > load_end ? area_end : load_end;
    const std::uint16_t memory_top = the_pc.peek16(pc::FarAddress{psp, PSP_MEMORY_TOP});
    if (data_end + START_STACK_BYTES > stack_pointer() ||
        static_cast<std::uint32_t>(memory_top - psp) * 16u < data_end + START_STACK_BYTES)
        terminate(EXIT_NO_ROOM);

    // The rooms come from the program's own offsets; a routine added in one of them would
    // overwrite the entry code.
    for (std::uint16_t i = 0; i < image.routine_count; ++i) {
        const std::uint16_t offset = image.routines[i].offset;
        if (lies_on(offset, dos16_dispatch_room_used, dos16_dispatch_room_used_end) ||
            lies_on(offset, dos16_far_call_room_used, dos16_far_call_room_used_end) ||
            lies_on(offset, dos16_thunk_room_used, dos16_thunk_room_used_end))
            terminate(EXIT_ENTRY_CALL_ON_ENTRY_CODE);
    }
    for (std::uint16_t i = 0; i < image.routine_count; ++i) {
        const pc::FarAddress at{code_segment, image.routines[i].offset};
        the_pc.poke8(at, CALL_FAR_OPCODE);
        the_pc.poke16(at.plus(1),
                      static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(&dos16_thunk)));
        the_pc.poke16(at.plus(3), psp);
    }
    // Loaded memory is zero, as the virtual PC's DOS gives it.
    for (std::uint16_t i = 0; i < image.data_bytes; ++i)
        the_pc.poke8(pc::FarAddress{data_segment, i}, 0);

    r.es = psp;
    r.cs = code_segment;
    r.ss = data_segment;
    r.sp = image.data_bytes;
    asm volatile("sti" : : : "memory");
    r.flags = current_flags();
    dos16_dispatch(&file, image.entry_offset);
    terminate(0);
}
