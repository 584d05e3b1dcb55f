// Critical errors: DOS asks the program's INT 24h handler what to do about a drive that does
// not answer, and the shell's handler that a program starts with asks the user.
#include "dos/dos.h"

#include "dos/layout.h"

namespace dos {

namespace {

constexpr std::uint8_t CRITICAL_VECTOR = 0x24;

// AH as an INT 24h handler finds it: bit 7 clear for a disk error, the answers DOS 3.x
// allows in bits 3-5 (fail, retry, ignore), the area of the disk in bits 1-2 (the data
// area), and bit 0 set for a write.
constexpr std::uint8_t ALLOW_FAIL_RETRY_IGNORE = 0x38;
constexpr std::uint8_t DATA_AREA = 0x06;
constexpr std::uint8_t WRITING = 0x01;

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

} // namespace

Dos::CriticalAnswer Dos::raise_critical_error(char drive, bool writing, std::uint8_t code) {
    machine::Memory& memory = machine_.memory();
    memory.write8(layout::CRITICAL_ERROR_BYTE, 1);
    pc::Registers& r = machine_.registers();
    const pc::Registers saved = r;
    const auto ah =
        static_cast<std::uint8_t>(ALLOW_FAIL_RETRY_IGNORE | DATA_AREA | (writing ? WRITING : 0));
    r.ax = static_cast<std::uint16_t>((ah << 8) | static_cast<std::uint8_t>(drive - 'A'));
    r.di = code;
    r.bp = layout::BLOCK_DEVICE_HEADER.segment;
    r.si = layout::BLOCK_DEVICE_HEADER.offset;
    machine_.interrupt(CRITICAL_VECTOR);
    const std::uint8_t answer = r.al();
    r = saved;
    memory.write8(layout::CRITICAL_ERROR_BYTE, 0);

    machine_.trace().emit(
        "critical_error",
        {{"drive", std::string(1, drive)}, {"code", code}, {"answer", answer_name(answer)}});
    // An answer DOS does not know is taken as "fail", the one answer that ends the call
    // without ending the program.
    if (answer > static_cast<std::uint8_t>(CriticalAnswer::fail))
        return CriticalAnswer::fail;
    // "Abort" would end the program; the stand-in cannot unwind its host code, so it
    // records that and fails the call.
    if (answer == static_cast<std::uint8_t>(CriticalAnswer::abort))
        machine_.trace().emit("abort", {{"program", program_name(current_psp_)}});
    return static_cast<CriticalAnswer>(answer);
}

pc::Return Dos::default_critical_handler() {
    pc::Registers& r = machine_.registers();
    const char drive = static_cast<char>('A' + r.al());
    const bool writing = (r.ah() & WRITING) != 0;
    std::string prompt = problem_text(static_cast<std::uint8_t>(r.di));
    prompt += writing ? " writing drive " : " reading drive ";
    prompt += drive;
    prompt += "\r\nAbort, Retry, Fail?";
    write_console(prompt);
    // Nobody sits at the stand-in's keyboard to answer, so the prompt is answered "fail".
    r.set_al(static_cast<std::uint8_t>(CriticalAnswer::fail));
    return pc::Return::normal;
}

} // namespace dos
