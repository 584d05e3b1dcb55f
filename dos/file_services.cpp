// The handle file functions 3Dh..42h on the drives mounted from host folders, with the handle
// table in each program's PSP, and the way a file call reaches its drive: critical errors,
// the disk BIOS for a local disk, and the time a slow server takes.
#include "dos/dos.h"

#include "dos/dos_path.h"
#include "dos/layout.h"
#include "dos/psp.h"
#include "machine/vectors.h"
#include "wire/cp437.h"

#include <vector>

namespace dos {

namespace {

constexpr std::uint8_t DISK_READ = 0x02;
constexpr std::uint8_t DISK_WRITE = 0x03;
constexpr std::uint8_t FIRST_HARD_DISK = 0x80;

// The open mode byte: access in bits 0-2, bit 3 reserved, sharing in bits 4-6, bit 7 set
// when a started program is not to inherit the handle.
constexpr std::uint8_t ACCESS_BITS = 0x07;
constexpr std::uint8_t RESERVED_MODE_BIT = 0x08;
constexpr std::uint8_t SHARING_SHIFT = 4;
constexpr std::uint8_t SHARING_BITS = 0x07;
constexpr std::uint8_t LAST_SHARING_MODE = 4; // deny none
constexpr std::uint8_t NO_INHERIT_BIT = 0x80;

constexpr std::uint8_t SEEK_FROM_START = 0;
constexpr std::uint8_t SEEK_FROM_CURRENT = 1;
constexpr std::uint8_t SEEK_FROM_END = 2;

std::uint8_t critical_code_of_disk_status(std::uint8_t status) {
    switch (status) {
    case 0x80: // time-out: no drive answered
        return critical::DRIVE_NOT_READY;
    case 0x04:
        return critical::SECTOR_NOT_FOUND;
    case 0x03:
        return critical::WRITE_PROTECTED;
    default:
        return critical::GENERAL_FAILURE;
    }
}

} // namespace

// --- handles -----------------------------------------------------------------------------

OpenFile* Dos::file_of_handle(std::uint16_t handle, std::uint8_t* index) {
    if (handle >= psp::HANDLES)
        return nullptr;
    const std::uint8_t entry = machine_.memory().read8(psp::handle_slot(current_psp(), handle));
    if (entry == psp::UNUSED_HANDLE)
        return nullptr;
    if (index != nullptr)
        *index = entry;
    return files_.at(entry);
}

void Dos::close_all_handles(std::uint16_t psp) {
    machine::Memory& memory = machine_.memory();
    for (std::uint16_t handle = 0; handle < psp::HANDLES; ++handle) {
        const std::uint8_t entry = memory.read8(psp::handle_slot(psp, handle));
        if (entry == psp::UNUSED_HANDLE)
            continue;
        files_.release(entry);
        memory.write8(psp::handle_slot(psp, handle), psp::UNUSED_HANDLE);
    }
}

void Dos::inherit_handles(std::uint16_t parent, std::uint16_t child) {
    machine::Memory& memory = machine_.memory();
    for (std::uint16_t handle = 0; handle < psp::HANDLES; ++handle) {
        const std::uint8_t entry = memory.read8(psp::handle_slot(parent, handle));
        const OpenFile* file = entry == psp::UNUSED_HANDLE ? nullptr : files_.at(entry);
        if (file == nullptr || !file->inherited_by_children)
            continue;
        memory.write8(psp::handle_slot(child, handle), entry);
        files_.retain(entry);
    }
}

wire::Result<std::string, std::uint16_t> Dos::read_path(pc::FarAddress at) {
    std::string text;
    for (std::uint16_t i = 0; i < MAX_PATH_BYTES; ++i) {
        const std::uint8_t byte = machine_.memory().read8(at.plus(i));
        if (byte == 0)
            return text;
        text.push_back(static_cast<char>(byte));
    }
    // No NUL within DOS's limit: DOS finds no such path.
    return error::PATH_NOT_FOUND;
}

// --- reaching the drive ------------------------------------------------------------------

std::optional<std::uint8_t> Dos::disk_bios_transfer(bool writing) {
    pc::Registers& r = machine_.registers();
    const pc::Registers saved = r;
    r.ax = static_cast<std::uint16_t>(((writing ? DISK_WRITE : DISK_READ) << 8) | 1);
    r.cx = 0x0001; // cylinder 0, sector 1
    r.dx = FIRST_HARD_DISK;
    r.es = layout::SECTOR_BUFFER.segment;
    r.bx = layout::SECTOR_BUFFER.offset;
    machine_.interrupt(machine::vectors::DISK);
    std::optional<std::uint8_t> code;
    if (r.carry())
        code = critical_code_of_disk_status(r.ah());
    r = saved;
    return code;
}

Dos::DriveOutcome Dos::reach_drive(DosCall& call, char drive, bool writing) {
    const MountOptions* options = drives_.options(drive);
    for (;;) {
        std::optional<std::uint8_t> code;
        if (fault_plan_.take_drive_error(drive)) {
            code = critical::DRIVE_NOT_READY;
        } else if (options != nullptr && options->disk_bios) {
            code = disk_bios_transfer(writing);
        }
        if (!code)
            break;
        call.note("critical_error", *code);
        const CriticalAnswer answer = raise_critical_error(drive, writing, *code);
        if (answer == CriticalAnswer::retry)
            continue; // the drive is tried again, and may fail again
        if (answer == CriticalAnswer::ignore)
            break; // the call goes on as if the drive had answered
        return DriveOutcome::failed;
    }
    if (options != nullptr && options->latency_ms > 0)
        spend_in_call(machine::Machine::ms_to_cycles(options->latency_ms));
    return DriveOutcome::go_on;
}

void Dos::fail_on_critical_error(DosCall& call, std::uint16_t mapped_error) {
    // DOS 3.3 and later: the extended error says "fail on INT 24h", and AX carries the
    // error this function is documented to return, since older programs know only those.
    call.failed = true;
    call.out.ax = mapped_error;
    last_error_ = extended_error_for(error::FAIL_ON_INT24);
}

// --- the functions -------------------------------------------------------------------------

void Dos::open_file(DosCall& call) {
    const std::uint8_t mode = call.in.al();
    call.note("mode", mode);
    const std::uint8_t access = mode & ACCESS_BITS;
    const std::uint8_t sharing = (mode >> SHARING_SHIFT) & SHARING_BITS;
    if (access > static_cast<std::uint8_t>(Access::read_write) || (mode & RESERVED_MODE_BIT) != 0 ||
        sharing > LAST_SHARING_MODE) {
        fail(call, error::INVALID_ACCESS);
        return;
    }
    const auto text = read_path(pc::FarAddress{call.in.ds, call.in.dx});
    if (!text) {
        fail(call, text.error());
        return;
    }
    call.note("path", wire::cp437_to_utf8(*text));
    const ParsedPath parsed = parse_dos_path(*text, current_drive_);
    if (parsed.error != error::NONE) {
        fail(call, parsed.error);
        return;
    }
    const char drive = parsed.path.drive;
    // A drive letter with nothing behind it: handle calls report the path not found.
    if (!drives_.mounted(drive)) {
        fail(call, error::PATH_NOT_FOUND);
        return;
    }
    // An open that fails on INT 24h returns access denied, the error 3Dh has for a file
    // that is there but cannot be had.
    if (reach_drive(call, drive, false) == DriveOutcome::failed) {
        fail_on_critical_error(call, error::ACCESS_DENIED);
        return;
    }
    if (const auto planned = fault_plan_.take_open_error()) {
        fail(call, *planned);
        return;
    }
    // Sharing modes are taken but not enforced: the files are the server's, and the server
    // serves every opener. The host file stays open until the last handle is closed, as a
    // redirector keeps its handle on the server: a file that the host replaces under its
    // name (written anew and renamed over it) goes on reading what this open found, while
    // one rewritten in place shows its new bytes.
    const HostOpen opened = drives_.open(parsed.path, static_cast<Access>(access));
    if (opened.fd < 0) {
        fail(call, opened.error);
        return;
    }
    const int fd = opened.fd;
    std::uint16_t handle = 0;
    machine::Memory& memory = machine_.memory();
    while (handle < psp::HANDLES &&
           memory.read8(psp::handle_slot(current_psp(), handle)) != psp::UNUSED_HANDLE)
        ++handle;
    if (handle == psp::HANDLES) {
        drives_.close(fd);
        fail(call, error::TOO_MANY_OPEN_FILES);
        return;
    }
    std::string dos_name(1, drive);
    dos_name += ":";
    for (const std::string& component : parsed.path.components)
        dos_name += "\\" + component;
    const auto entry = files_.add(OpenFile{0, Device::file, fd, 0, static_cast<Access>(access),
                                           (mode & NO_INHERIT_BIT) == 0, drive, dos_name});
    if (!entry) {
        drives_.close(fd);
        fail(call, error::TOO_MANY_OPEN_FILES);
        return;
    }
    memory.write8(psp::handle_slot(current_psp(), handle), *entry);
    call.out.ax = handle;
    call.note("handle", handle);
}

void Dos::close_file(DosCall& call) {
    call.note("handle", call.in.bx);
    std::uint8_t index = 0;
    if (file_of_handle(call.in.bx, &index) == nullptr) {
        fail(call, error::INVALID_HANDLE);
        return;
    }
    // Every write went to the host as it was made, so a close has nothing to write back and
    // meets no critical error.
    machine_.memory().write8(psp::handle_slot(current_psp(), call.in.bx), psp::UNUSED_HANDLE);
    files_.release(index);
}

void Dos::read_file(DosCall& call) {
    call.note("handle", call.in.bx);
    call.note("count", call.in.cx);
    OpenFile* file = file_of_handle(call.in.bx);
    if (file == nullptr) {
        fail(call, error::INVALID_HANDLE);
        return;
    }
    const pc::FarAddress to{call.in.ds, call.in.dx};
    switch (file->device) {
    case Device::console:
        call.out.ax = read_standard_input(to, call.in.cx);
        check_caller_buffer(call, to, call.out.ax);
        return;
    case Device::aux:
    case Device::printer:
        call.out.ax = 0; // nothing ever arrives
        return;
    case Device::file:
        break;
    }
    if (file->access == Access::write) {
        fail(call, error::ACCESS_DENIED);
        return;
    }
    const char drive = file->drive;
    if (reach_drive(call, drive, false) == DriveOutcome::failed) {
        fail_on_critical_error(call, error::ACCESS_DENIED);
        return;
    }
    // The interrupts taken while the drive was reached may have closed the handle.
    file = file_of_handle(call.in.bx);
    if (file == nullptr) {
        fail(call, error::INVALID_HANDLE);
        return;
    }
    std::vector<std::uint8_t> bytes(call.in.cx);
    const long got = drives_.read(file->fd, file->position, bytes.data(), call.in.cx);
    if (got < 0) {
        fail(call, error::ACCESS_DENIED);
        return;
    }
    check_caller_buffer(call, to, static_cast<std::uint32_t>(got));
    machine_.memory().write_block(to.linear(), bytes.data(), static_cast<std::uint32_t>(got));
    file->position += static_cast<std::uint32_t>(got);
    call.out.ax = static_cast<std::uint16_t>(got); // 0 at the end of the file
}

void Dos::write_file(DosCall& call) {
    call.note("handle", call.in.bx);
    call.note("count", call.in.cx);
    OpenFile* file = file_of_handle(call.in.bx);
    if (file == nullptr) {
        fail(call, error::INVALID_HANDLE);
        return;
    }
    machine::Memory& memory = machine_.memory();
    const pc::FarAddress from{call.in.ds, call.in.dx};
    std::vector<std::uint8_t> bytes(call.in.cx);
    memory.read_block(from.linear(), bytes.data(), call.in.cx);
    switch (file->device) {
    case Device::console:
        console_.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        call.out.ax = call.in.cx;
        return;
    case Device::aux:
    case Device::printer:
        call.out.ax = call.in.cx; // taken and gone
        return;
    case Device::file:
        break;
    }
    if (file->access == Access::read) {
        fail(call, error::ACCESS_DENIED);
        return;
    }
    if (reach_drive(call, file->drive, true) == DriveOutcome::failed) {
        fail_on_critical_error(call, error::ACCESS_DENIED);
        return;
    }
    file = file_of_handle(call.in.bx);
    if (file == nullptr) {
        fail(call, error::INVALID_HANDLE);
        return;
    }
    // A write of no bytes cuts the file at the file pointer: DOS's way to shorten a file.
    if (call.in.cx == 0) {
        if (!drives_.truncate(file->fd, file->position))
            fail(call, error::ACCESS_DENIED);
        else
            call.out.ax = 0;
        return;
    }
    const long put = drives_.write(file->fd, file->position, bytes.data(), call.in.cx);
    if (put < 0) {
        fail(call, error::ACCESS_DENIED);
        return;
    }
    file->position += static_cast<std::uint32_t>(put);
    call.out.ax = static_cast<std::uint16_t>(put);
}

void Dos::seek_file(DosCall& call) {
    const std::uint8_t method = call.in.al();
    const auto offset = static_cast<std::uint32_t>((call.in.cx << 16) | call.in.dx);
    call.note("handle", call.in.bx);
    call.note("method", method);
    call.note("offset", offset);
    OpenFile* file = file_of_handle(call.in.bx);
    if (file == nullptr) {
        fail(call, error::INVALID_HANDLE);
        return;
    }
    if (method > SEEK_FROM_END) {
        fail(call, error::INVALID_FUNCTION);
        return;
    }
    // A device has no file pointer: every seek leaves it at 0.
    if (file->device == Device::file) {
        // The pointer is a 32-bit number that wraps: a seek to before the start succeeds,
        // and reads there find nothing, as in DOS.
        if (method == SEEK_FROM_START) {
            file->position = offset;
        } else if (method == SEEK_FROM_CURRENT) {
            file->position += offset;
        } else {
            const long size = drives_.size(file->fd);
            if (size < 0) {
                fail(call, error::INVALID_HANDLE);
                return;
            }
            file->position = static_cast<std::uint32_t>(size) + offset;
        }
    }
    call.out.dx = static_cast<std::uint16_t>(file->position >> 16);
    call.out.ax = static_cast<std::uint16_t>(file->position);
}

} // namespace dos
