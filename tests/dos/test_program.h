// The DOS tests' program: a pc::ProgramImage started by DOS like any other, whose entry runs a
// script the test hands it and whose hooks (timer, idle, critical error, Ctrl-Break) count what
// they see in the program's own data segment. Everything the program does goes through
// pc::Platform: registers and INT 21h, as a resident program's code does.
#pragma once

#include "dos/dos.h"
#include "machine/bios.h"
#include "machine/machine.h"
#include "tests/support/fault_check.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dos_test {

// Offsets of the program's routines in its code segment; the word at 0 holds its data
// segment, so that a hook finds its data whatever DS the interrupted code left.
constexpr std::uint16_t DATA_SEGMENT_WORD = 0x0000;
constexpr std::uint16_t ENTRY = 0x0010;
constexpr std::uint16_t TIMER_HOOK = 0x0100;
constexpr std::uint16_t IDLE_HOOK = 0x0110;
constexpr std::uint16_t CRITICAL_HOOK = 0x0120;
constexpr std::uint16_t BREAK_HOOK = 0x0130;
constexpr std::uint16_t TERMINATE_HOOK = 0x0140;

constexpr std::uint16_t CODE_BYTES = 0x0400;
constexpr std::uint16_t DATA_BYTES = 0x1000;
constexpr std::uint16_t STACK_BYTES = 0x0400;
// PSP, code and data: everything the program has.
constexpr std::uint16_t IMAGE_PARAGRAPHS = 0x10 + CODE_BYTES / 16 + DATA_BYTES / 16;

constexpr std::uint16_t BUFFER_BYTES = 512;

// The program's data, at offset 0 of its data segment.
struct ProgramData {
    pc::FarAddress previous_timer;
    pc::FarAddress previous_idle;
    pc::FarAddress indos;
    std::uint32_t ticks;
    std::uint32_t idle_calls;
    std::uint8_t indos_in_idle;
    std::uint8_t critical_byte_in_idle;
    // A DOS function (AH) the timer or idle hook calls each time it runs; 0 for none.
    std::uint8_t timer_calls_dos;
    std::uint8_t idle_calls_dos;
    std::uint32_t critical_calls;
    std::uint8_t critical_answer;
    std::uint8_t critical_changes_es; // the hook hands DOS back another ES
    std::uint8_t critical_ah;
    std::uint8_t critical_al;
    std::uint8_t indos_in_critical;
    std::uint8_t critical_byte_in_critical;
    std::uint16_t critical_di;
    std::uint32_t break_calls;
    char buffer[BUFFER_BYTES];
};
static_assert(sizeof(ProgramData) + STACK_BYTES <= DATA_BYTES);

struct DosResult {
    bool carry = false;
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0;
    std::uint16_t flags = 0;
};

// The program as its script sees it.
struct Program {
    pc::Platform& p;
    std::uint16_t psp;
    std::uint16_t data_segment;
    ProgramData& data;

    // INT 21h with AX..DX set and DS on the program's data.
    DosResult call(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                   std::uint16_t dx = 0);
    DosResult open(std::string_view path, std::uint8_t mode);
    DosResult read(std::uint16_t handle, std::uint16_t count); // into data.buffer
    DosResult write(std::uint16_t handle, std::string_view bytes);
    DosResult seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset);
    DosResult close(std::uint16_t handle);
    void print(std::string_view text_with_dollar);
    // 25h/35h; a hook is one of the routine offsets above.
    void hook(std::uint8_t vector, std::uint16_t routine);
    // Puts back the vector that hook() found for 08h or 28h.
    void unhook(std::uint8_t vector);
    // 4Ah on the program's own block.
    DosResult resize_own_block(std::uint16_t paragraphs);
    pc::FarAddress get_vector(std::uint8_t vector);
    pc::FarAddress own(std::uint16_t routine) const;
};

using Script = std::function<void(Program&)>;

// A PC with the parts DOS needs: the core, the system BIOS (timer, keyboard) and DOS. At its
// end it checks that no fault was reported (tests/support/fault_check.h).
class DosPc {
public:
    explicit DosPc(const dos::DosConfig& config = {}, machine::TimeOfDay start = {8, 0, 0});
    ~DosPc() { end_check_.at_end(machine_->faults()); }
    DosPc(const DosPc&) = delete;
    DosPc& operator=(const DosPc&) = delete;
    // The test provokes faults and asserts on them itself.
    void expect_faults() { end_check_.expect_faults(); }

    machine::Machine& machine() { return *machine_; }
    machine::Bios& bios() { return bios_; }
    dos::Dos& dos() { return dos_; }

    // Starts the test program under DOS with `script` as its foreground work.
    dos::ExecResult run(Script script, const char* name = "TESTPROG");
    dos::ExecResult run(Script script, const char* name, const std::uint8_t (&tail)[128]);
    // The data of a program that stays resident, as the host sees it.
    ProgramData& data_of(std::uint16_t psp);
    static std::uint16_t code_segment_of(std::uint16_t psp) {
        return static_cast<std::uint16_t>(psp + 0x10);
    }
    std::uint64_t ticks(double count) const {
        return static_cast<std::uint64_t>(count * machine::Machine::TICK_CYCLES);
    }
    // A key typed `after` cycles from now.
    void type_later(std::uint64_t after, std::uint8_t ascii, std::uint8_t scan = 0);
    std::vector<std::string> console_events() const;

private:
    // The 1 MiB address space is kept off the stack.
    std::unique_ptr<machine::Machine> machine_;
    machine::Bios bios_;
    dos::Dos dos_;
    test_support::FaultCheck end_check_;
};

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to `relative`, making the folders on the way.
    void write(const std::filesystem::path& relative, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

} // namespace dos_test
