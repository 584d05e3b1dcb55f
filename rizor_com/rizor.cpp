// RIZOR.COM: the launcher on DOS. It builds a watcher's launch block from its command line,
// starts the watcher with the 128 bytes in its PSP at 0x80 (loaded with 4B01h, the block copied
// in by RIZOR itself: run_child.S), and reports how it ended; later it finds the resident copy
// and unloads it through the unload hook in its launch block, freeing its memory when the hook
// answers 0.
#include "resident/launch_block.h"
#include "resident/resident_copy.h"
#include "rizor_com/dos.h"
#include "rizor_com/image.h"
#include "rizor_com/launch_options.h"
#include "rizor_com/resident_copy.h"

namespace rizor {

namespace {

constexpr std::uint16_t ENTRY_OFFSET = 0x08;
// RIZOR keeps the first 64 KB of its block (its image and the stack DOS gave it there); the
// rest is the watcher's.
constexpr std::uint16_t OWN_PARAGRAPHS = 0x1000;
constexpr std::uint8_t ENDED_RESIDENT = 3;
constexpr std::uint8_t EXIT_TROUBLE = 255;

LaunchOptions options;

std::uint8_t unload(pc::Platform& p) {
    const ResidentCopy copy = last_resident_copy(p);
    if (copy.psp == 0) {
        write_text(p, "RIZOR: no resident copy\r\n");
        return EXIT_TROUBLE;
    }
    const pc::FarAddress hook = resident::unload_hook_of(resident::PlatformMemory{p}, copy.psp);
    pc::Registers& r = p.registers();
    const pc::Registers saved = r;
    p.call_far(hook);
    const std::uint16_t result = r.ax;
    r = saved;
    write_text(p, "unload result ");
    write_number(p, result);
    bool freed = false;
    if (result == 0) {
        freed = free_blocks_of(p, copy.psp) && blocks_owned_by(p, copy.psp) == 0;
        write_text(p, freed ? ", memory freed" : ", memory not freed");
    }
    write_text(p, "\r\n");
    return static_cast<std::uint8_t>(result == 0 && !freed ? EXIT_TROUBLE : result);
}

void put_seen_ids(pc::Platform& p, std::uint16_t psp) {
    const resident::LaunchBlock block(psp);
    p.poke32(block.seen_mail_id_ref(), options.fields.seen_mail_id);
    p.poke32(block.seen_notice_id_ref(), options.fields.seen_notice_id);
}

std::uint8_t start(pc::Platform& p) {
    resize_own_block(p, OWN_PARAGRAPHS);
    const ExecResult result = exec(p, options.program, options.block);
    if (result.error != 0) {
        write_text(p, "RIZOR: cannot start ");
        write_text(p, options.program);
        write_text(p, ", DOS error ");
        write_number(p, result.error);
        write_text(p, "\r\n");
        return EXIT_TROUBLE;
    }
    write_text(p, "\r\nexit code ");
    write_number(p, result.exit_code);
    if (result.how_ended == ENDED_RESIDENT) {
        const ResidentCopy copy = last_resident_copy(p);
        write_text(p, ", resident");
        if (copy.psp != 0) {
            write_text(p, ": ");
            write_number(p, copy.paragraphs);
            write_text(p, " paragraphs, ");
            write_number(p, copy.paragraphs * 16u);
            write_text(p, " bytes");
            // The watcher has taken a long zone out of its block; the ids go back.
            if (resident::zone_lies_on_seen_ids(options.fields.zone_chars))
                put_seen_ids(p, copy.psp);
        }
    }
    write_text(p, "\r\n");
    return result.exit_code;
}

pc::Return rizor_entry(pc::Platform& p) {
    std::uint8_t tail[128];
    for (std::uint16_t i = 0; i < sizeof tail; ++i)
        tail[i] = p.peek8(pc::FarAddress{p.registers().ds, static_cast<std::uint16_t>(0x80 + i)});
    read_options(tail, options);
    if (options.error != nullptr) {
        write_text(p, "RIZOR: ");
        if (options.error_word[0] != '\0') {
            write_text(p, options.error_word);
            write_text(p, ": ");
        }
        write_text(p, options.error);
        write_text(p, "\r\n");
        terminate(p, EXIT_TROUBLE);
    }
    if (options.usage) {
        write_text(p, USAGE);
        terminate(p, 0);
    }
    terminate(p, options.unload ? unload(p) : start(p));
}

constexpr pc::RoutineEntry ROUTINES[] = {{ENTRY_OFFSET, rizor_entry}};
constexpr pc::ProgramImage IMAGE = {"RIZOR", ROUTINES, 1, CODE_BYTES, DATA_BYTES, 0, ENTRY_OFFSET};

} // namespace

const pc::ProgramImage& rizor_image() {
    return IMAGE;
}

} // namespace rizor
