// Critical errors: DOS asks the program's INT 24h handler what to do about a drive that does
// not answer, and the shell's handler that a program starts with asks the user.
#include "dos/dos.h"

#include "dos/critical_actions.h"
#include "dos/layout.h"
#include "machine/register_check.h"
#include "machine/vectors.h"

namespace dos {

namespace {

// AH as an INT 24h handler finds it: bit 7 clear for a disk error, the answers allowed in
// bits 3-5 and the area of the disk in bits 1-2 (critical_actions.h), and bit 0 set for a
// write.
constexpr std::uint8_t WRITING = 0x01;

// What an INT 24h handler must hand back besides its answer in AL.
constexpr std::uint16_t KEPT_BY_CRITICAL_HANDLER =
    machine::REG_SS | machine::REG_SP | machine::REG_DS | machine::REG_ES | machine::REG_BX |
    machine::REG_CX | machine::REG_DX;

constexpr std::uint8_t FAIL = 3;

const char* answer_name(std::uint8_t answer) {
    static const char* const NAMES[] = {"ignore", "retry", "abort", "fail"};
    return answer < 4 ? NAMES[answer] : "fail";
}

const char* problem_text(std::uint8_t code) {
    switch (code) {
    case critical::WRITE_PROTECTED:
        return "Write protect";
    case critical::DRIVE_NOT_READY:
        return "Not ready";
    case critical::SECTOR_NOT_FOUND:
        return "Sector not found";
    default:
        return "General failure";
    }
}

char upper(std::uint8_t key) {
    return static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
}

} // namespace

Dos::CriticalAnswer Dos::raise_critical_error(char drive, bool writing, std::uint8_t code) {
    machine::Memory& memory = machine_.memory();
    // DOS 3.x lets InDOS down and sets the critical-error byte for as long as the handler
    // runs, so that the handler may use the console functions; DOS is not free for anyone
    // else meanwhile, which only the critical-error byte tells.
    const std::uint8_t indos = memory.read8(layout::INDOS_BYTE);
    memory.write8(layout::INDOS_BYTE, static_cast<std::uint8_t>(indos > 0 ? indos - 1 : 0));
    memory.write8(layout::CRITICAL_ERROR_BYTE, 1);
    pc::Registers& r = machine_.registers();
    const pc::Registers saved = r;
    const std::uint8_t function = active_calls_.empty() ? 0 : active_calls_.back().function;
    const MountOptions* mounted = drives_.options(drive);
    const CriticalActions actions = critical_actions(function, version_major_, version_minor_,
                                                     mounted != nullptr && !mounted->disk_bios);
    std::uint8_t ah = static_cast<std::uint8_t>(actions.area_bits | (writing ? WRITING : 0));
    if (actions.told)
        ah = static_cast<std::uint8_t>(ah | (actions.fail ? ALLOW_FAIL : 0) |
                                       (actions.retry ? ALLOW_RETRY : 0) |
                                       (actions.ignore ? ALLOW_IGNORE : 0));
    r.ax = static_cast<std::uint16_t>((ah << 8) | static_cast<std::uint8_t>(drive - 'A'));
    r.di = code;
    r.bp = layout::BLOCK_DEVICE_HEADER.segment;
    r.si = layout::BLOCK_DEVICE_HEADER.offset;
    const pc::Registers handed = r;
    machine_.interrupt(machine::vectors::CRITICAL);
    check_handler_kept("INT 24h", handed, KEPT_BY_CRITICAL_HANDLER);
    const std::uint8_t given = r.al();
    const std::uint8_t answer = given > FAIL ? given : answer_taken(given, actions);
    r = saved;
    memory.write8(layout::CRITICAL_ERROR_BYTE, 0);
    memory.write8(layout::INDOS_BYTE, indos);

    machine_.trace().emit("critical_error", {{"program", program_name(current_psp())},
                                             {"drive", std::string(1, drive)},
                                             {"code", code},
                                             {"answer", answer_name(given)}});
    // An answer DOS does not know is taken as "fail", the one answer that ends the call
    // without ending the program.
    if (answer > static_cast<std::uint8_t>(CriticalAnswer::fail))
        return CriticalAnswer::fail;
    if (answer == static_cast<std::uint8_t>(CriticalAnswer::abort)) {
        // DOS ends the program; the call it was in fails and does no more.
        const std::string program = program_name(current_psp());
        const bool ended = end_current_program(EndCause::critical_error);
        machine_.trace().emit("abort", {{"program", program}, {"ended", ended}});
    }
    return static_cast<CriticalAnswer>(answer);
}

pc::Return Dos::default_critical_handler() {
    // The shell's handler, as the shell's code: it prints its prompt and reads the answer
    // through the console functions, which DOS allows inside a critical error, and waits
    // between them with interrupts enabled, as a handler that polls the keyboard does.
    pc::Registers& r = machine_.registers();
    const pc::Registers entry = r;
    const char drive = static_cast<char>('A' + entry.al());
    const std::uint8_t allowed = entry.ah();
    std::string prompt = problem_text(static_cast<std::uint8_t>(entry.di));
    prompt += (allowed & WRITING) != 0 ? " writing drive " : " reading drive ";
    prompt += drive;
    prompt += "\r\nAbort";
    if ((allowed & ALLOW_RETRY) != 0)
        prompt += ", Retry";
    if ((allowed & ALLOW_FAIL) != 0)
        prompt += ", Fail";
    prompt += "?$";
    machine::Memory& memory = machine_.memory();
    auto print = [&](const std::string& text) {
        memory.write_block(layout::CRITICAL_PROMPT.linear(), text.data(),
                           static_cast<std::uint32_t>(text.size()));
        r.ds = layout::CRITICAL_PROMPT.segment;
        r.dx = layout::CRITICAL_PROMPT.offset;
        r.ax = 0x0900; // 09h: display a string
        machine_.interrupt(machine::vectors::DOS);
    };
    print(prompt.substr(0, layout::CRITICAL_PROMPT_BYTES - 1));

    std::uint8_t answer = 0xFF;
    machine_.enable_interrupts();
    while (answer == 0xFF) {
        r.ax = 0x0B00; // 0Bh: is a key waiting?
        machine_.interrupt(machine::vectors::DOS);
        if (r.al() == 0) {
            machine_.wait_for_next_event();
            continue;
        }
        r.ax = 0x0700; // 07h: read it, without echo
        machine_.interrupt(machine::vectors::DOS);
        switch (upper(r.al())) {
        case 'A':
            answer = static_cast<std::uint8_t>(CriticalAnswer::abort);
            break;
        case 'R':
            if ((allowed & ALLOW_RETRY) != 0)
                answer = static_cast<std::uint8_t>(CriticalAnswer::retry);
            break;
        case 'F':
            if ((allowed & ALLOW_FAIL) != 0)
                answer = static_cast<std::uint8_t>(CriticalAnswer::fail);
            break;
        case 'I':
            if ((allowed & ALLOW_IGNORE) != 0)
                answer = static_cast<std::uint8_t>(CriticalAnswer::ignore);
            break;
        default: // any other key is not an answer
            break;
        }
    }
    static const char* const LETTERS[] = {"I", "R", "A", "F"};
    print(std::string(LETTERS[answer]) + "\r\n$");
    r = entry;
    r.set_al(answer);
    return pc::Return::normal;
}

} // namespace dos
