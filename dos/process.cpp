// Starting a program image, ending it (also keeping it resident), the exit code, and freeing
// a resident program's memory for the launcher.
#include "dos/dos.h"

#include "dos/layout.h"
#include "dos/psp.h"
#include "machine/hex.h"
#include "machine/vectors.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace dos {

namespace {

// DOS keeps at least the PSP's first 96 bytes of a resident program.
constexpr std::uint16_t MIN_RESIDENT_PARAGRAPHS = 6;
// Room at the top of the data segment for the far return address of the entry call.
constexpr std::uint16_t ENTRY_FRAME_BYTES = 4;

std::uint32_t paragraphs_for(std::uint32_t bytes) {
    return (bytes + 15) / 16;
}

bool image_is_valid(const pc::ProgramImage& image) {
    if (image.name == nullptr || (image.routine_count > 0 && image.routines == nullptr))
        return false;
    if (image.data_bytes < ENTRY_FRAME_BYTES || image.stack_bytes > image.data_bytes)
        return false;
    bool entry_found = false;
    for (std::uint16_t i = 0; i < image.routine_count; ++i) {
        const pc::RoutineEntry& entry = image.routines[i];
        if (entry.routine == nullptr || entry.offset >= image.code_bytes)
            return false;
        entry_found = entry_found || entry.offset == image.entry_offset;
    }
    return entry_found;
}

} // namespace

ExecResult Dos::exec(const pc::ProgramImage& image, const std::uint8_t (&command_tail)[128]) {
    machine::Memory& memory = machine_.memory();
    const std::string name = image.name != nullptr ? image.name : "";
    auto refuse = [&](std::uint16_t error_code) {
        machine_.trace().emit("exec", {{"program", name}, {"error", error_code}});
        return ExecResult{error_code};
    };
    if (!image_is_valid(image))
        return refuse(error::BAD_FORMAT);
    const std::uint32_t code_paragraphs = paragraphs_for(image.code_bytes);
    const std::uint32_t needed =
        psp::PARAGRAPHS + code_paragraphs + paragraphs_for(image.data_bytes);

    // The program gets the largest free block, as DOS gives it to a program that asks for
    // all memory; it gives back what it does not need itself (4Ah, or 31h at the end).
    const ArenaResult largest = arena_.largest_free();
    if (largest.error != error::NONE)
        return refuse(largest.error);
    if (largest.largest < needed)
        return refuse(error::INSUFFICIENT_MEMORY);
    const ArenaResult block = arena_.allocate(largest.largest, Mcb::OWNER_DOS);
    if (block.error != error::NONE)
        return refuse(block.error);
    const std::uint16_t psp = block.segment;
    arena_.set_owner(psp, psp);

    const std::vector<std::uint8_t> zeros(needed * 16, 0);
    memory.write_block(static_cast<std::uint32_t>(psp) << 4, zeros.data(),
                       static_cast<std::uint32_t>(zeros.size()));
    // INT 22h is where the parent goes on; it is kept in the PSP with 23h and 24h, and all
    // three are put back from there when the program ends.
    machine_.set_vector(machine::vectors::TERMINATE_ADDRESS, layout::EXEC_RETURN);
    const std::uint16_t parent_psp = current_psp();
    psp::build(memory, psp, static_cast<std::uint16_t>(psp + largest.largest), parent_psp,
               psp::Vectors{machine_.vector(machine::vectors::TERMINATE_ADDRESS),
                            machine_.vector(machine::vectors::BREAK),
                            machine_.vector(machine::vectors::CRITICAL)});
    inherit_handles(parent_psp, psp);
    memory.write_block(pc::FarAddress{psp, psp::COMMAND_TAIL}.linear(), command_tail,
                       psp::COMMAND_TAIL_BYTES);

    const auto code_segment = static_cast<std::uint16_t>(psp + psp::PARAGRAPHS);
    const auto data_segment = static_cast<std::uint16_t>(code_segment + code_paragraphs);
    for (std::uint16_t i = 0; i < image.routine_count; ++i)
        machine_.bind(pc::FarAddress{code_segment, image.routines[i].offset},
                      image.routines[i].routine, name);
    guard_.note_segment(code_segment, image.code_bytes);
    guard_.note_segment(data_segment, image.data_bytes);
    programs_.set_name(psp, name);

    pc::Registers& r = machine_.registers();
    const pc::Registers parent_registers = r;
    const pc::FarAddress parent_dta = dta_;
    programs_.set_current_psp(psp);
    dta_ = pc::FarAddress{psp, psp::COMMAND_TAIL};
    programs_.begin(psp, machine_.routine_depth());
    machine_.trace().emit("exec", {{"program", name}, {"psp", machine::hex4(psp)}});

    r.ax = r.bx = r.cx = r.dx = r.si = r.di = r.bp = 0;
    r.ds = r.es = psp;
    r.ss = data_segment;
    r.sp = image.data_bytes;
    r.flags = static_cast<std::uint16_t>(0x0002 | pc::FLAG_INTERRUPT);
    try {
        machine_.call_entry(pc::FarAddress{code_segment, image.entry_offset});
    } catch (const machine::MachineHalt&) {
        // Code that went on after the program asked to end was stopped at its first step:
        // the program ended where it asked to, as on a PC, where that call never returns.
        if (!machine_.code_end_unwound()) {
            unwind_halted_program(parent_registers, parent_psp, parent_dta);
            throw;
        }
    } catch (...) {
        unwind_halted_program(parent_registers, parent_psp, parent_dta);
        throw;
    }
    machine_.forget_code_ended();

    const Execution done = programs_.finish();
    const ExecResult result = finish_program(done, name);
    r = parent_registers;
    programs_.set_current_psp(parent_psp);
    dta_ = parent_dta;
    return result;
}

void Dos::unwind_halted_program(const pc::Registers& parent_registers, std::uint16_t parent_psp,
                                pc::FarAddress parent_dta) {
    // A machine halt unwinds the program: the parent gets its context back, and the child's
    // memory stays as the halt found it, for whoever looks at the wreck.
    machine_.forget_code_ended();
    programs_.finish();
    machine_.registers() = parent_registers;
    programs_.set_current_psp(parent_psp);
    dta_ = parent_dta;
}

ExecResult Dos::finish_program(const Execution& done, const std::string& name) {
    const std::uint16_t psp = done.psp;
    const psp::Vectors saved = psp::saved_vectors(machine_.memory(), psp);
    // The vectors come back before the memory goes: a handler of the program's own in 23h or
    // 24h is no vector left behind.
    machine_.set_vector(machine::vectors::TERMINATE_ADDRESS, saved.terminate);
    machine_.set_vector(machine::vectors::BREAK, saved.ctrl_break);
    machine_.set_vector(machine::vectors::CRITICAL, saved.critical_error);
    ExecResult result{error::NONE, done.exit_code, done.resident, 0, psp};
    if (done.resident) {
        // Files stay open for a resident program, as DOS leaves them; only its first block
        // is cut to the size asked for, the blocks it allocated stay its own.
        const std::uint16_t keep = std::max(done.keep_paragraphs, MIN_RESIDENT_PARAGRAPHS);
        resize_block(psp, keep);
        for (const ArenaBlock& block : arena_.walk())
            if (block.segment == psp) {
                result.resident_paragraphs = block.paragraphs;
                guard_.clip_segments(block.first_linear(), block.end_linear());
            }
    } else {
        close_all_handles(psp);
        release_blocks(arena_.owned_by(psp));
        programs_.forget(psp);
    }
    programs_.note_return_code(done);
    machine::Trace::Json event = {{"program", name},
                                  {"code", done.exit_code},
                                  {"resident", done.resident},
                                  {"paragraphs", result.resident_paragraphs}};
    if (done.cause)
        event["ended_by"] = *done.cause == EndCause::ctrl_break ? "break" : "critical_error";
    machine_.trace().emit("exit", std::move(event));
    return result;
}

void Dos::release_blocks(const std::vector<ArenaBlock>& blocks) {
    for (const ArenaBlock& block : blocks) {
        check_release(block.first_linear(), block.end_linear(), program_name(block.owner));
        arena_.free(block.segment);
        machine_.unbind_range(block.first_linear(), block.end_linear());
    }
}

void Dos::check_release(std::uint32_t first, std::uint32_t end, const std::string& owner) {
    for (int number = 0; number < 256; ++number) {
        const pc::FarAddress handler = machine_.vector(static_cast<std::uint8_t>(number));
        const std::uint32_t linear = handler.linear();
        if (linear >= first && linear < end)
            machine_.faults().report("memory of " +
                                     (owner.empty() ? std::string("a program") : owner) + " at " +
                                     machine::hex5(first) + " freed while vector " +
                                     machine::hex2(static_cast<std::uint8_t>(number)) +
                                     "h still points into it (" + machine::far_text(handler) + ")");
    }
    for (const ReleaseWatch& watch : release_watches_)
        watch(first, end, owner);
}

bool Dos::end_current_program(EndCause cause) {
    const char* what =
        cause == EndCause::ctrl_break ? "a Ctrl-Break" : "an Abort answered to a critical error";
    const std::string current = program_name(current_psp());
    const std::string resident = resident_routine_owner();
    if (!resident.empty()) {
        machine_.faults().report("DOS would end " + current + " because of " + what +
                                 " met inside a routine of the resident " + resident);
        return false;
    }
    const DosEnd end = programs_.end_by_dos(cause);
    if (end == DosEnd::foreground) {
        machine_.trace().emit(
            "exit", {{"program", current},
                     {"code", 0},
                     {"resident", false},
                     {"paragraphs", 0},
                     {"ended_by", cause == EndCause::ctrl_break ? "break" : "critical_error"}});
    } else if (end == DosEnd::refused) {
        machine_.faults().report("DOS would end " + current + " because of " + what +
                                 ", which is not the running program");
        return false;
    }
    if (!active_calls_.empty())
        active_calls_.back().program_ended = true;
    return true;
}

std::string Dos::resident_routine_owner() const {
    for (const pc::FarAddress& routine : machine_.running_routines()) {
        const ArenaBlock* block = arena_.block_containing(routine.linear());
        if (block == nullptr || block->owner == Mcb::FREE || block->owner == Mcb::OWNER_DOS ||
            block->owner == shell_psp())
            continue;
        const std::uint16_t owner = block->owner;
        if (!programs_.running(owner)) {
            const std::string name = program_name(owner);
            return name.empty() ? "program at " + machine::hex4(owner) : name;
        }
    }
    return {};
}

void Dos::terminate(std::uint8_t function, std::uint8_t code, bool resident,
                    std::uint16_t paragraphs) {
    // DOS ends the current program. Here that must be the one exec() is running: a resident
    // program asking to end from an interrupt, or after switching PSPs, has no caller to go
    // back to.
    const std::string who = program_name(current_psp());
    if (const char* problem = programs_.end_refusal()) {
        char text[128];
        std::snprintf(text, sizeof text, "program end (function %02Xh) asked by %s, %s", function,
                      who.c_str(), problem);
        machine_.faults().report(text);
        return;
    }
    const int base_depth = programs_.end_as_asked(code, resident, paragraphs);
    // DOS does not come back to the code that asked: the program's routines, from its entry
    // to the one that made the call, are done.
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s ran on after it asked DOS to end it (function %02Xh), where DOS does not "
                  "return",
                  who.c_str(), function);
    machine_.mark_code_ended(base_depth, machine_.routine_depth() - 1, text);
}

void Dos::end_cp_m_style(DosCall& call) {
    terminate(call.function, 0, false, 0);
}

void Dos::end_with_code(DosCall& call) {
    terminate(call.function, call.in.al(), false, 0);
}

void Dos::keep_resident(DosCall& call) {
    call.note("paragraphs", call.in.dx);
    terminate(call.function, call.in.al(), true, call.in.dx);
}

void Dos::return_code(DosCall& call) {
    call.out.ax = programs_.take_return_code();
}

pc::Return Dos::int20_entry() {
    terminate(0x00, 0, false, 0);
    return pc::Return::normal;
}

std::uint16_t Dos::free_program_memory(std::uint16_t psp) {
    // The shell and a program still running are not the launcher's to remove.
    if (psp == shell_psp() || programs_.running(psp))
        return error::INVALID_BLOCK;
    const std::vector<ArenaBlock> owned = arena_.owned_by(psp);
    if (owned.empty())
        return error::INVALID_BLOCK;
    const std::string name = program_name(psp);
    close_all_handles(psp);
    release_blocks(owned);
    programs_.forget(psp);
    machine_.trace().emit("free", {{"program", name}, {"psp", machine::hex4(psp)}});
    return error::NONE;
}

} // namespace dos
