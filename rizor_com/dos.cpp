#include "rizor_com/dos.h"

#include <cstddef>

namespace rizor {

namespace {

constexpr std::uint8_t DOS = 0x21;

pc::Registers& call(pc::Platform& p, std::uint16_t ax) {
    pc::Registers& r = p.registers();
    r.ax = ax;
    p.interrupt(DOS);
    return r;
}

// The EXEC parameter block, with the child's start that 4B01h fills in.
struct ExecBlock {
    std::uint16_t environment; // 0: a copy of RIZOR's
    std::uint16_t tail_offset, tail_segment;
    std::uint16_t fcb1_offset, fcb1_segment;
    std::uint16_t fcb2_offset, fcb2_segment;
    std::uint16_t child_sp = 0, child_ss = 0;
    std::uint16_t child_ip = 0, child_cs = 0;
};
// Where run_child.S reads them.
static_assert(offsetof(ExecBlock, child_sp) == 0x0E && offsetof(ExecBlock, child_ip) == 0x12);

ExecBlock exec_block;
std::uint8_t empty_fcb[16];
// What DOS copies as the child's command tail; the launch block goes over it (run_child.S).
const std::uint8_t empty_tail[] = {0, '\r'};

} // namespace

extern "C" [[gnu::regparm(3)]] std::uint16_t rizor_run_child(const char* path, ExecBlock* block,
                                                             const std::uint8_t* launch_block);

void write_text(pc::Platform& p, const char* text) {
    std::uint16_t length = 0;
    while (text[length] != '\0')
        ++length;
    pc::Registers& r = p.registers();
    r.bx = 1; // standard output
    r.cx = length;
    r.ds = own_segment();
    r.dx = offset_of(text);
    call(p, 0x4000); // 40h: write to a handle
}

void write_number(pc::Platform& p, std::uint32_t value) {
    char digits[11];
    char* cursor = digits + sizeof digits - 1;
    *cursor = '\0';
    do {
        *--cursor = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    write_text(p, cursor);
}

std::uint16_t resize_own_block(pc::Platform& p, std::uint16_t paragraphs) {
    pc::Registers& r = p.registers();
    r.es = own_segment();
    r.bx = paragraphs;
    call(p, 0x4A00); // 4Ah: resize a memory block
    return r.carry() ? r.ax : 0;
}

ExecResult exec(pc::Platform& p, const char* path,
                const std::uint8_t (&launch_block)[resident::LAUNCH_BLOCK_BYTES]) {
    const std::uint16_t ds = own_segment();
    exec_block =
        ExecBlock{0, offset_of(empty_tail), ds, offset_of(empty_fcb), ds, offset_of(empty_fcb), ds};
    const std::uint16_t error = rizor_run_child(path, &exec_block, launch_block);
    if (error != 0)
        return ExecResult{error, 0, 0};
    pc::Registers& r = call(p, 0x4D00); // 4Dh: the child's exit code
    return ExecResult{0, r.al(), r.ah()};
}

std::uint16_t free_block(pc::Platform& p, std::uint16_t segment) {
    pc::Registers& r = p.registers();
    r.es = segment;
    call(p, 0x4900); // 49h: free a memory block
    return r.carry() ? r.ax : 0;
}

std::uint16_t first_mcb(pc::Platform& p) {
    pc::Registers& r = call(p, 0x5200); // 52h: list of lists; the first MCB's segment before it
    return p.peek16(pc::FarAddress{r.es, static_cast<std::uint16_t>(r.bx - 2)});
}

void terminate(pc::Platform& p, std::uint8_t code) {
    call(p, static_cast<std::uint16_t>(0x4C00 | code)); // 4Ch: terminate
    __builtin_unreachable();
}

} // namespace rizor
