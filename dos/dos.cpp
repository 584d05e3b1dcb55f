#include "dos/dos.h"

#include "dos/layout.h"
#include "dos/psp.h"
#include "machine/bios_data_area.h"
#include "machine/vectors.h"

#include <iterator>

namespace dos {

namespace {

// The top of conventional memory, from the BIOS's count of kilobytes as INT 12h gives it.
std::uint16_t memory_end(const machine::Memory& memory) {
    const std::uint32_t kib = memory.read16(machine::bda::at(machine::bda::MEMORY_KIB));
    const std::uint32_t end = kib * 64;
    if (end <= layout::FIRST_MCB + layout::SHELL_PARAGRAPHS || end > layout::DEFAULT_MEMORY_END)
        return layout::DEFAULT_MEMORY_END;
    return static_cast<std::uint16_t>(end);
}

constexpr std::uint16_t DRIVE_UNITS = 26;

} // namespace

Dos::Dos(machine::Machine& machine, const DosConfig& config)
    : machine_(machine), arena_(machine.memory(), layout::FIRST_MCB, memory_end(machine.memory())),
      version_major_(config.version_major), version_minor_(config.version_minor),
      current_drive_(config.current_drive), costs_(config.costs),
      break_checking_(config.break_checking) {
    boot(config);
}

Dos::~Dos() {
    machine_.set_memory_guard(nullptr);
    const std::uint32_t dos_first = static_cast<std::uint32_t>(layout::DOS_SEGMENT) << 4;
    const std::uint32_t dos_end = static_cast<std::uint32_t>(layout::FIRST_MCB) << 4;
    machine_.unbind_range(dos_first, dos_end);
}

void Dos::bind_entry(pc::FarAddress at, std::function<pc::Return()> routine) {
    machine_.bind_host(at, std::move(routine), "DOS");
}

void Dos::boot(const DosConfig& config) {
    machine::Memory& memory = machine_.memory();
    bind_entry(layout::INT20_ENTRY, [this] { return int20_entry(); });
    bind_entry(layout::INT21_ENTRY, [this] { return int21_entry(); });
    // Where INT 22h points: the parent's way on after a program ends. exec() returns to its
    // host caller instead, so nothing jumps here; it is bound so the vector is never empty.
    bind_entry(layout::EXEC_RETURN, [] { return pc::Return::normal; });
    bind_entry(layout::DEFAULT_BREAK_HANDLER, [this] { return default_break_handler(); });
    bind_entry(layout::DEFAULT_CRITICAL_HANDLER, [this] { return default_critical_handler(); });
    bind_entry(layout::IDLE_IRET, [] { return pc::Return::normal; });
    // The keyboard BIOS calls INT 1Bh on Ctrl-Break; DOS notes it for its next check.
    bind_entry(layout::CTRL_BREAK_HANDLER, [this] {
        break_pending_ = true;
        return pc::Return::normal;
    });
    machine_.set_vector(machine::vectors::CTRL_BREAK, layout::CTRL_BREAK_HANDLER);
    machine_.set_vector(machine::vectors::TERMINATE, layout::INT20_ENTRY);
    machine_.set_vector(machine::vectors::DOS, layout::INT21_ENTRY);
    machine_.set_vector(machine::vectors::TERMINATE_ADDRESS, layout::EXEC_RETURN);
    machine_.set_vector(machine::vectors::BREAK, layout::DEFAULT_BREAK_HANDLER);
    machine_.set_vector(machine::vectors::CRITICAL, layout::DEFAULT_CRITICAL_HANDLER);
    machine_.set_vector(machine::vectors::IDLE, layout::IDLE_IRET);

    // The header of the block device that serves the drives: no next device, a block
    // device's attribute word, one unit per drive letter.
    memory.write32(layout::BLOCK_DEVICE_HEADER, 0xFFFFFFFFu);
    memory.write16(layout::BLOCK_DEVICE_HEADER.plus(4), 0x0000);
    memory.write8(layout::BLOCK_DEVICE_HEADER.plus(10), static_cast<std::uint8_t>(DRIVE_UNITS));
    memory.write16(layout::FIRST_MCB_WORD, layout::FIRST_MCB);
    memory.write8(layout::CRITICAL_ERROR_BYTE, 0);
    memory.write8(layout::INDOS_BYTE, 0);

    arena_.format();
    const ArenaResult shell = arena_.allocate(layout::SHELL_PARAGRAPHS, Mcb::OWNER_DOS);
    shell_psp_ = shell.segment;
    arena_.set_owner(shell_psp_, shell_psp_);
    // The shell is its own parent, so that nothing walks above it.
    psp::build(memory, shell_psp_,
               static_cast<std::uint16_t>(shell_psp_ + layout::SHELL_PARAGRAPHS), shell_psp_,
               psp::Vectors{machine_.vector(machine::vectors::TERMINATE_ADDRESS),
                            machine_.vector(machine::vectors::BREAK),
                            machine_.vector(machine::vectors::CRITICAL)});
    // Standard input, output and error on the console, then AUX and PRN.
    constexpr std::uint8_t STANDARD_HANDLES[] = {SystemFileTable::CONSOLE, SystemFileTable::CONSOLE,
                                                 SystemFileTable::CONSOLE, SystemFileTable::AUX,
                                                 SystemFileTable::PRINTER};
    for (std::uint16_t handle = 0; handle < std::size(STANDARD_HANDLES); ++handle) {
        memory.write8(psp::handle_slot(shell_psp_, handle), STANDARD_HANDLES[handle]);
        files_.retain(STANDARD_HANDLES[handle]);
    }
    program_names_[shell_psp_] = "SHELL";
    current_psp_ = shell_psp_;
    dta_ = pc::FarAddress{shell_psp_, psp::COMMAND_TAIL};
    set_date(config.start_date);

    pc::Registers& r = machine_.registers();
    r.ss = shell_psp_;
    r.sp = layout::SHELL_STACK_TOP;
    r.ds = r.es = shell_psp_;
    r.flags = static_cast<std::uint16_t>(r.flags | pc::FLAG_INTERRUPT);

    machine_.set_memory_guard(&guard_);
}

std::string Dos::program_name(std::uint16_t psp) const {
    auto found = program_names_.find(psp);
    return found == program_names_.end() ? std::string{} : found->second;
}

void Dos::mount(char drive, const std::filesystem::path& folder, const MountOptions& options) {
    drives_.mount(drive, folder, options);
}

void Dos::inject_open_error(std::uint16_t error_code, std::uint32_t count) {
    open_error_code_ = error_code;
    open_errors_left_ = count;
}

void Dos::inject_critical_error(char drive, std::uint32_t count) {
    const char letter =
        (drive >= 'a' && drive <= 'z') ? static_cast<char>(drive - 'a' + 'A') : drive;
    if (letter >= 'A' && letter <= 'Z')
        critical_errors_left_[static_cast<std::size_t>(letter - 'A')] = count;
}

std::optional<EndCause> Dos::take_foreground_end() {
    std::optional<EndCause> cause = foreground_end_;
    foreground_end_.reset();
    return cause;
}

pc::FarAddress Dos::indos_address() const {
    return layout::INDOS_BYTE;
}

std::uint8_t Dos::indos() const {
    return machine_.memory().read8(layout::INDOS_BYTE);
}

void Dos::set_version(std::uint8_t major, std::uint8_t minor) {
    version_major_ = major;
    version_minor_ = minor;
}

} // namespace dos
