// The DOS stand-in: the kernel a program finds behind INT 21h. It owns the memory arena and
// the PSPs, starts program images and ends them (also keeping them resident), serves the
// console, the clock and handle file calls on host folders mounted as drives, keeps InDOS and
// the critical-error byte, issues INT 28h while it waits for keys, INT 23h on Ctrl-Break and
// INT 24h on critical errors, and reports what a program does that would break a real PC
// through the machine's fault log.
//
// It boots on a machine whose BIOS has filled the vector table, and leaves the CPU on the
// shell's stack with the shell's PSP current: host code that calls exec() or hold_busy()
// plays the part of the shell.
#pragma once

#include "dos/arena.h"
#include "dos/dos_call.h"
#include "dos/errors.h"
#include "dos/file_table.h"
#include "dos/host_drives.h"
#include "dos/memory_guard.h"
#include "machine/machine.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct DosDate {
    std::uint16_t year = 1991;
    std::uint8_t month = 6;
    std::uint8_t day = 3;
};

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

// Why DOS itself ended a program: Ctrl-C or Ctrl-Break answered by an INT 23h handler that
// asked for it, or "Abort" answered to a critical error. 4Dh reports these in AH.
enum class EndCause : std::uint8_t { ctrl_break = 1, critical_error = 2 };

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
    std::uint16_t current_psp() const { return current_psp_; }
    std::uint16_t shell_psp() const { return shell_psp_; }
    // The name of the program whose PSP this is ("" if none).
    std::string program_name(std::uint16_t psp) const;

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
    void inject_open_error(std::uint16_t error_code, std::uint32_t count = 1);
    // The next `count` file calls that reach `drive` raise a critical error (drive not
    // ready) through INT 24h.
    void inject_critical_error(char drive, std::uint32_t count = 1);

    // --- console -----------------------------------------------------------------------------
    // Everything written to standard output through DOS, as the code page 437 bytes.
    const std::string& console_output() const { return console_output_; }
    void clear_console_output() { console_output_.clear(); }
    // Ctrl-Break: DOS issues INT 23h at the next call that looks for it.
    void press_ctrl_break() { break_pending_ = true; }
    void set_break_checking(bool on) { break_checking_ = on; }

    // The foreground runs in the shell's context without an exec() of its own: when DOS ends
    // it, it says so here once, and the foreground stops what it was doing.
    std::optional<EndCause> take_foreground_end();

    // --- state and settings -------------------------------------------------------------
    pc::FarAddress indos_address() const;
    pc::FarAddress dta() const { return dta_; }
    std::uint8_t indos() const;
    // The foreground inside a long DOS call: InDOS set for `cycles` of virtual time, with
    // interrupts enabled, as a slow network read holds it. Called from the foreground.
    void hold_busy(std::uint64_t cycles);
    void set_version(std::uint8_t major, std::uint8_t minor);
    void set_date(const DosDate& date);
    DosDate date();
    // One {"ev":"dos",...} trace event per call.
    void set_trace_calls(bool on) { trace_calls_ = on; }
    void set_costs(const DosCosts& costs) { costs_ = costs; }
    const ExtendedError& last_error() const { return last_error_; }

private:
    // A call DOS is in the middle of, innermost last.
    struct ActiveCall {
        std::uint8_t function = 0;
        bool issuing_idle = false;  // inside the INT 28h of the console wait
        bool program_ended = false; // DOS ended the caller: the call does no more
    };
    // A program started by exec() that has not come back yet, innermost last.
    struct Execution {
        std::uint16_t psp = 0;
        // The routine depth exec() runs at: the program's code runs deeper.
        int base_depth = 0;
        bool ended = false;
        bool resident = false;
        std::uint8_t exit_code = 0;
        std::uint16_t keep_paragraphs = 0;
        std::optional<EndCause> cause{}; // when DOS ended it
    };
    enum class CriticalAnswer : std::uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };
    enum class DriveOutcome : std::uint8_t { go_on, failed };

    // --- boot (dos.cpp) ---
    void boot(const DosConfig& config);
    void bind_entry(pc::FarAddress at, std::function<pc::Return()> routine);

    // --- dispatcher (dispatcher.cpp) ---
    pc::Return int21_entry();
    void dispatch(DosCall& call);
    void check_reentry(std::uint8_t function);
    // InDOS up and the call noted as active, and the reverse.
    void enter_dos(std::uint8_t function);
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
    void write_console(std::string_view bytes);
    // A byte of console input; a key without an ASCII code comes as 0 and then its scan code.
    struct ConsoleByte {
        std::uint8_t value = 0;
        bool extended_key = false;
    };
    ConsoleByte wait_for_console_byte(bool check_break);
    std::optional<ConsoleByte> console_byte_if_any();
    // A line typed with echo and editing, without its CR; at most `max_chars` characters.
    std::string read_line(std::size_t max_chars);
    // Standard input through a handle: whole lines, handed out `count` bytes at a time.
    std::uint16_t read_standard_input(pc::FarAddress to, std::uint16_t count);
    std::optional<std::uint16_t> bios_key_waiting();
    std::uint16_t bios_read_key();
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
    void follow_midnight();

    // --- files (file_services.cpp) ---
    void open_file(DosCall& call);  // 3Dh
    void close_file(DosCall& call); // 3Eh
    void read_file(DosCall& call);  // 3Fh
    void write_file(DosCall& call); // 40h
    void seek_file(DosCall& call);  // 42h
    std::optional<std::string> read_path(pc::FarAddress at);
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
    void keep_resident(DosCall& call); // 31h
    void return_code(DosCall& call);   // 4Dh
    pc::Return int20_entry();
    ExecResult finish_program(const Execution& done, const std::string& name);
    void unwind_halted_program(const pc::Registers& parent_registers, std::uint16_t parent_psp,
                               pc::FarAddress parent_dta);
    void release_blocks(const std::vector<ArenaBlock>& blocks);

    machine::Machine& machine_;
    HostDrives drives_;
    SystemFileTable files_{drives_};
    Arena arena_;
    MemoryOwnershipGuard guard_{arena_};
    std::optional<EndCause> foreground_end_;
    std::vector<ReleaseWatch> release_watches_;

    std::uint16_t shell_psp_ = 0;
    std::uint16_t current_psp_ = 0;
    pc::FarAddress dta_;
    std::map<std::uint16_t, std::string> program_names_;
    std::vector<Execution> executions_;
    // 4Dh's word: AL the exit code, AH how the program ended.
    std::uint16_t return_code_ = 0;

    std::vector<ActiveCall> active_calls_;
    ExtendedError last_error_;
    std::function<bool()> disk_call_probe_;

    std::uint8_t version_major_;
    std::uint8_t version_minor_;
    std::int64_t day_number_ = 0; // days since 1 January 1980
    char current_drive_;
    DosCosts costs_;
    bool trace_calls_ = false;

    std::string console_output_;
    std::optional<std::uint8_t> pending_scan_code_;
    std::string standard_input_;
    bool break_pending_ = false;
    bool break_checking_;

    std::uint16_t open_error_code_ = 0;
    std::uint32_t open_errors_left_ = 0;
    std::array<std::uint32_t, 26> critical_errors_left_{};
};

} // namespace dos
