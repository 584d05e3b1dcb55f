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
      console_(machine, config.break_checking), clock_(machine.memory(), config.start_date),
      version_major_(config.version_major), version_minor_(config.version_minor),
      current_drive_(config.current_drive), costs_(config.costs) {
    boot();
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

void Dos::boot() {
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
        console_.press_ctrl_break();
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
    const std::uint16_t shell_psp = shell.segment;
    arena_.set_owner(shell_psp, shell_psp);
    // The shell is its own parent, so that nothing walks above it.
    psp::build(memory, shell_psp, static_cast<std::uint16_t>(shell_psp + layout::SHELL_PARAGRAPHS),
               shell_psp,
               psp::Vectors{machine_.vector(machine::vectors::TERMINATE_ADDRESS),
                            machine_.vector(machine::vectors::BREAK),
                            machine_.vector(machine::vectors::CRITICAL)});
    // Standard input, output and error on the console, then AUX and PRN.
    constexpr std::uint8_t STANDARD_HANDLES[] = {SystemFileTable::CONSOLE, SystemFileTable::CONSOLE,
                                                 SystemFileTable::CONSOLE, SystemFileTable::AUX,
                                                 SystemFileTable::PRINTER};
    for (std::uint16_t handle = 0; handle < std::size(STANDARD_HANDLES); ++handle) {
        memory.write8(psp::handle_slot(shell_psp, handle), STANDARD_HANDLES[handle]);
        files_.retain(STANDARD_HANDLES[handle]);
    }
    programs_.start_shell(shell_psp);
    dta_ = pc::FarAddress{shell_psp, psp::COMMAND_TAIL};

    pc::Registers& r = machine_.registers();
    r.ss = shell_psp;
    r.sp = layout::SHELL_STACK_TOP;
    r.ds = r.es = shell_psp;
    r.flags = static_cast<std::uint16_t>(r.flags | pc::FLAG_INTERRUPT);

    machine_.set_memory_guard(&guard_);
}

void Dos::mount(char drive, const std::filesystem::path& folder, const MountOptions& options) {
    drives_.mount(drive, folder, options);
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
