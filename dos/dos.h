// The DOS stand-in: the kernel a program finds behind INT 21h. It owns the memory arena and
// the PSPs, starts program images and ends them (also keeping them resident), serves the
// console, the clock and handle file calls on host folders mounted as drives, keeps InDOS and
// the critical-error byte, issues INT 28h while it waits for keys, INT 23h on Ctrl-Break and
// INT 24h on critical errors, and reports what a program does that would break a real PC
// through the machine's fault log.
//
// Dos is the face over its parts: the Console, the account of its Programs, the FaultPlan a
// test sets, and the Clock; each INT 21h call goes through one row of the service table.
//
// It boots on a machine whose BIOS has filled the vector table, and leaves the CPU on the
// shell's stack with the shell's PSP current: host code that calls exec() or hold_busy()
// plays the part of the shell.
#pragma once

#include "dos/arena.h"
#include "dos/clock.h"
#include "dos/console.h"
#include "dos/dos_call.h"
#include "dos/errors.h"
#include "dos/fault_plan.h"
#include "dos/file_table.h"
#include "dos/host_drives.h"
#include "dos/memory_guard.h"
#include "dos/programs.h"
#include "dos/services.h"
#include "machine/machine.h"
#include "wire/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Virtual time each call takes, in PIT input cycles.
struct DosCosts {
    std::uint32_t call_cycles = 300;       // the dispatcher and a simple service
    std::uint32_t file_call_cycles = 2000; // a handle call: name lookup, buffers, redirector
};

struct DosConfig {
    std::uint8_t version_major = 3;
    std::uint8_t version_minor = 30;
    DosDate start_date{};
    // The drive a path without a letter names: the hard disk the PC booted from.
    char current_drive = 'C';
    // BREAK=ON: Ctrl-C is looked for at every call, not only at console calls.
    bool break_checking = true;
    DosCosts costs{};
};

struct ExecResult {
    // Nonzero when the program could not be started: 8 not enough memory, 11 a bad image, 7
    // the arena damaged.
    std::uint16_t error = 0;
    std::uint8_t exit_code = 0;
    bool resident = false;
    std::uint16_t resident_paragraphs = 0;
    std::uint16_t psp_segment = 0;
};

class Dos {
public:
    explicit Dos(machine::Machine& machine, const DosConfig& config = {});
    // Takes DOS's entry points and its write detector off the machine.
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Called before DOS frees memory [first, end) of `owner` (a program's name), so that a
    // driver can tell a program that goes away while it still holds the program's blocks.
    using ReleaseWatch =
        std::function<void(std::uint32_t first, std::uint32_t end, const std::string& owner)>;
    void add_release_watch(ReleaseWatch watch) { release_watches_.push_back(std::move(watch)); }

    // Whether the disk BIOS is serving a call now; the assembled PC supplies it.
    void set_disk_call_probe(std::function<bool()> probe) { disk_call_probe_ = std::move(probe); }

    // --- programs ----------------------------------------------------------------------------
    // Starts `image` in the largest free block with `command_tail` at PSP:80h and runs it
    // until it ends (function 4Ch or 31h, or its entry routine returning: exit code 0).
    ExecResult exec(const pc::ProgramImage& image, const std::uint8_t (&command_tail)[128]);
    // Frees every block a (resident) program owns and unbinds its routines: 0, or 9 when
    // the PSP owns no memory.
    std::uint16_t free_program_memory(std::uint16_t psp);
    std::uint16_t current_psp() const { return programs_.current_psp(); }
    std::uint16_t shell_psp() const { return programs_.shell_psp(); }
    // The name of the program whose PSP this is ("" if none).
    std::string program_name(std::uint16_t psp) const { return programs_.name(psp); }
    const Programs& programs() const { return programs_; }

    // --- memory (the launcher's and the tests' way to the arena) ---------------------------
    ArenaResult allocate(std::uint16_t paragraphs, std::uint16_t owner_psp);
    std::uint16_t free_block(std::uint16_t segment);
    ArenaResult resize_block(std::uint16_t segment, std::uint16_t paragraphs);
    ArenaResult largest_free_block() { return arena_.largest_free(); }
    std::vector<ArenaBlock> memory_blocks() const { return arena_.walk(); }
    std::uint16_t first_mcb() const { return arena_.first_mcb(); }
    // The resident program at `psp` is the PC's AppleTalk driver, as the one who loaded it at
    // boot knows: its code may store into the memory of every program (the parameter blocks
    // and buffers its callers hand it), though never into memory DOS has taken back.
    // With `named`, only into what its callers named (the table of caller buffers).
    void declare_driver(std::uint16_t psp, MemoryOwnershipGuard::NamedByCallers named = {}) {
        guard_.set_driver_owner(psp, std::move(named));
    }

    // --- files -----------------------------------------------------------------------------
    // Throws std::invalid_argument for a drive that is not a letter or a missing folder.
    void mount(char drive, const std::filesystem::path& folder, const MountOptions& options = {});
    void unmount(char drive) { drives_.unmount(drive); }
    // Memory every program may store into besides its own (an EGA's or VGA's graphics window).
    void open_to_every_program(std::uint32_t first, std::uint32_t end) {
        guard_.open_to_every_program(first, end);
    }
    const HostFsCounters& host_fs_calls() const { return drives_.counters(); }
    // The next `count` opens fail with `error_code`.
    void inject_open_error(std::uint16_t error_code, std::uint32_t count = 1) {
        fault_plan_.fail_opens(error_code, count);
    }
    // The next `count` file calls that reach `drive` raise a critical error (drive not
    // ready) through INT 24h.
    void inject_critical_error(char drive, std::uint32_t count = 1) {
        fault_plan_.fail_drive(drive, count);
    }
    FaultPlan& fault_plan() { return fault_plan_; }

    // --- console -----------------------------------------------------------------------------
    // Everything written to standard output through DOS, as the code page 437 bytes.
    const std::string& console_output() const { return console_.output(); }
    void clear_console_output() { console_.clear_output(); }
    // Ctrl-Break: DOS issues INT 23h at the next call that looks for it.
    void press_ctrl_break() { console_.press_ctrl_break(); }
    void set_break_checking(bool on) { console_.set_break_checking(on); }
    const Console& console() const { return console_; }

    // The foreground runs in the shell's context without an exec() of its own: when DOS ends
    // it, it says so here once, and the foreground stops what it was doing.
    std::optional<EndCause> take_foreground_end() { return programs_.take_foreground_end(); }

    // --- state and settings -------------------------------------------------------------
    pc::FarAddress indos_address() const;
    pc::FarAddress dta() const { return dta_; }
    std::uint8_t indos() const;
    // The foreground inside a long DOS call: InDOS set for `cycles` of virtual time, with
    // interrupts enabled, as a slow network read holds it. Called from the foreground.
    void hold_busy(std::uint64_t cycles);
    void set_version(std::uint8_t major, std::uint8_t minor);
    void set_date(const DosDate& date) { clock_.set_date(date); }
    DosDate date() { return clock_.date(); }
    Clock& clock() { return clock_; }
    // One {"ev":"dos",...} trace event per call.
    void set_trace_calls(bool on) { trace_calls_ = on; }
    void set_costs(const DosCosts& costs) { costs_ = costs; }
    const ExtendedError& last_error() const { return last_error_; }

    // --- the service table (service_table.cpp) -----------------------------------------------
    // The row that serves `function`; a function DOS does not have gets the row that answers
    // as DOS does then.
    static const Service& service(std::uint8_t function) { return *SERVICE_BY_FUNCTION[function]; }
    // Every row, in the order of the functions.
    static std::span<const Service> services();

private:
    // A call DOS is in the middle of, innermost last.
    struct ActiveCall {
        std::uint8_t function = 0;
        bool issuing_idle = false;  // inside the INT 28h of the console wait
        bool program_ended = false; // DOS ended the caller: the call does no more
    };
    enum class CriticalAnswer : std::uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };
    enum class DriveOutcome : std::uint8_t { go_on, failed };

    // --- boot (dos.cpp) ---
    void boot();
    void bind_entry(pc::FarAddress at, std::function<pc::Return()> routine);

    // --- dispatcher (dispatcher.cpp) ---
    pc::Return int21_entry();
    void check_reentry(const Service& service, std::uint8_t function);
    // InDOS up and the call noted as active, and the reverse.
    void enter_dos(const Service& service, std::uint8_t function);
    void leave_dos();
    void fail(DosCall& call, std::uint16_t error_code);
    void trace_call(const DosCall& call);
    // A caller's buffer that DOS is about to fill must be the caller's own memory.
    void check_caller_buffer(const DosCall& call, pc::FarAddress to, std::uint32_t count);
    // A handler DOS issued (INT 23h, 24h, 28h) must hand back the registers in `kept`.
    void check_handler_kept(const char* handler, const pc::Registers& before, std::uint16_t kept);
    void spend_in_call(std::uint64_t cycles);

    // --- console (console_services.cpp) ---
    void read_with_echo(DosCall& call);     // 01h
    void display_character(DosCall& call);  // 02h
    void direct_console_io(DosCall& call);  // 06h
    void raw_input(DosCall& call);          // 07h
    void input_without_echo(DosCall& call); // 08h
    void display_string(DosCall& call);     // 09h
    void buffered_input(DosCall& call);     // 0Ah
    void input_status(DosCall& call);       // 0Bh
    void flush_and_read(DosCall& call);     // 0Ch
    ConsoleByte wait_for_console_byte(bool check_break);
    // A line typed with echo and editing, without its CR; at most `max_chars` characters.
    std::string read_line(std::size_t max_chars);
    // Standard input through a handle: whole lines, handed out `count` bytes at a time.
    std::uint16_t read_standard_input(pc::FarAddress to, std::uint16_t count);
    void issue_idle();
    void look_for_break();
    // True when the INT 23h handler had DOS end the program.
    bool handle_break();
    // Whether DOS has ended the program in the middle of the call it is serving.
    bool current_call_ended() const {
        return !active_calls_.empty() && active_calls_.back().program_ended;
    }
    pc::Return default_break_handler();

    // --- system services (system_services.cpp) ---
    void select_drive(DosCall& call);   // 0Eh
    void current_drive(DosCall& call);  // 19h
    void set_dta(DosCall& call);        // 1Ah
    void set_vector(DosCall& call);     // 25h
    void get_dta(DosCall& call);        // 2Fh
    void get_version(DosCall& call);    // 30h
    void break_flag(DosCall& call);     // 33h
    void indos_address(DosCall& call);  // 34h
    void get_vector(DosCall& call);     // 35h
    void set_psp(DosCall& call);        // 50h
    void get_psp(DosCall& call);        // 51h, 62h
    void list_of_lists(DosCall& call);  // 52h
    void extended_error(DosCall& call); // 59h

    // --- clock (clock_services.cpp) ---
    void get_date(DosCall& call); // 2Ah
    void get_time(DosCall& call); // 2Ch

    // --- files (file_services.cpp) ---
    void open_file(DosCall& call);  // 3Dh
    void close_file(DosCall& call); // 3Eh
    void read_file(DosCall& call);  // 3Fh
    void write_file(DosCall& call); // 40h
    void seek_file(DosCall& call);  // 42h
    // The NUL-ended path at `at`, or DOS's error for it.
    wire::Result<std::string, std::uint16_t> read_path(pc::FarAddress at);
    // The system file table entry behind a handle of the current program, or nullptr.
    OpenFile* file_of_handle(std::uint16_t handle, std::uint8_t* index = nullptr);
    DriveOutcome reach_drive(DosCall& call, char drive, bool writing);
    std::optional<std::uint8_t> disk_bios_transfer(bool writing);
    void fail_on_critical_error(DosCall& call, std::uint16_t mapped_error);
    void close_all_handles(std::uint16_t psp);
    void inherit_handles(std::uint16_t parent, std::uint16_t child);

    // --- critical errors (critical_error.cpp) ---
    CriticalAnswer raise_critical_error(char drive, bool writing, std::uint8_t code);
    pc::Return default_critical_handler();

    // --- a function DOS does not serve (service_table.cpp) ---
    void unknown_function(DosCall& call);

    // --- memory (memory_services.cpp) ---
    void allocate_memory(DosCall& call); // 48h
    void free_memory(DosCall& call);     // 49h
    void resize_memory(DosCall& call);   // 4Ah

    // --- programs (process.cpp) ---
    // DOS ends the current program because of `cause`: the running program or the
    // foreground. Met inside a resident program's routine, that would end whichever program
    // happens to be current: a fault. True when a program was ended.
    bool end_current_program(EndCause cause);
    // The resident program one of whose routines is running now, or "".
    std::string resident_routine_owner() const;
    // Before [first, end) is freed: reports every interrupt vector that points into it, and
    // tells the release watchers.
    void check_release(std::uint32_t first, std::uint32_t end, const std::string& owner);
    // 00h, 4Ch, 31h and INT 20h: the end of the running program, carried out when its entry
    // routine has returned to exec().
    void terminate(std::uint8_t function, std::uint8_t code, bool resident,
                   std::uint16_t paragraphs);
    void end_cp_m_style(DosCall& call); // 00h
    void keep_resident(DosCall& call);  // 31h
    void end_with_code(DosCall& call);  // 4Ch
    void return_code(DosCall& call);    // 4Dh
    pc::Return int20_entry();
    ExecResult finish_program(const Execution& done, const std::string& name);
    void unwind_halted_program(const pc::Registers& parent_registers, std::uint16_t parent_psp,
                               pc::FarAddress parent_dta);
    void release_blocks(const std::vector<ArenaBlock>& blocks);

    static const Service SERVICES[];
    static const Service UNKNOWN_SERVICE;
    static const std::array<const Service*, 256> SERVICE_BY_FUNCTION;

    machine::Machine& machine_;
    HostDrives drives_;
    SystemFileTable files_{drives_};
    Arena arena_;
    MemoryOwnershipGuard guard_{arena_};
    std::vector<ReleaseWatch> release_watches_;
    std::function<bool()> disk_call_probe_;

    Console console_;
    Programs programs_;
    FaultPlan fault_plan_;
    Clock clock_;

    pc::FarAddress dta_;
    std::vector<ActiveCall> active_calls_;
    ExtendedError last_error_;

    std::uint8_t version_major_;
    std::uint8_t version_minor_;
    char current_drive_;
    DosCosts costs_;
    bool trace_calls_ = false;
};

} // namespace dos
