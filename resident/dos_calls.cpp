#include "resident/dos_calls.h"

namespace resident {

namespace {

constexpr std::uint8_t DOS_INTERRUPT = 0x21;

pc::Registers& call(pc::Platform& p, std::uint16_t ax) {
    pc::Registers& r = p.registers();
    r.ax = ax;
    p.interrupt(DOS_INTERRUPT);
    return r;
}

std::uint16_t result_of(const pc::Registers& r) {
    return r.carry() ? r.ax : 0;
}

} // namespace

DosVersion dos_version(pc::Platform& p) {
    pc::Registers& r = call(p, 0x3000); // 30h: get DOS version
    return DosVersion{r.al(), r.ah()};
}

pc::FarAddress dos_get_vector(pc::Platform& p, std::uint8_t number) {
    pc::Registers& r = call(p, static_cast<std::uint16_t>(0x3500 | number)); // 35h: get vector
    return pc::FarAddress{r.es, r.bx};
}

void dos_set_vector(pc::Platform& p, std::uint8_t number, pc::FarAddress handler) {
    pc::Registers& r = p.registers();
    std::uint16_t saved_ds = r.ds;
    r.ds = handler.segment;
    r.dx = handler.offset;
    call(p, static_cast<std::uint16_t>(0x2500 | number)); // 25h: set vector
    r.ds = saved_ds;
}

pc::FarAddress dos_get_dta(pc::Platform& p) {
    pc::Registers& r = call(p, 0x2F00); // 2Fh: get disk transfer address
    return pc::FarAddress{r.es, r.bx};
}

void dos_set_dta(pc::Platform& p, pc::FarAddress dta) {
    pc::Registers& r = p.registers();
    std::uint16_t saved_ds = r.ds;
    r.ds = dta.segment;
    r.dx = dta.offset;
    call(p, 0x1A00); // 1Ah: set disk transfer address
    r.ds = saved_ds;
}

pc::FarAddress dos_indos_address(pc::Platform& p) {
    pc::Registers& r = call(p, 0x3400); // 34h: address of the InDOS flag
    return pc::FarAddress{r.es, r.bx};
}

std::uint16_t dos_get_psp(pc::Platform& p) {
    return call(p, 0x5100).bx; // 51h: current PSP
}

void dos_set_psp(pc::Platform& p, std::uint16_t psp) {
    p.registers().bx = psp;
    call(p, 0x5000); // 50h: set current PSP
}

std::uint16_t dos_open(pc::Platform& p, std::uint16_t data_segment, const char* path,
                       std::uint8_t mode, std::uint16_t& handle) {
    pc::Registers& r = p.registers();
    r.ds = data_segment;
    r.dx = pc::near_offset(p, data_segment, path);
    call(p, static_cast<std::uint16_t>(0x3D00 | mode)); // 3Dh: open a file
    if (r.carry())
        return r.ax;
    handle = r.ax;
    return 0;
}

std::uint16_t dos_read(pc::Platform& p, std::uint16_t data_segment, std::uint16_t handle,
                       void* buffer, std::uint16_t count, std::uint16_t& bytes_read) {
    pc::Registers& r = p.registers();
    r.ds = data_segment;
    r.dx = pc::near_offset(p, data_segment, buffer);
    r.bx = handle;
    r.cx = count;
    call(p, 0x3F00); // 3Fh: read from a handle
    if (r.carry())
        return r.ax;
    bytes_read = r.ax;
    return 0;
}

std::uint16_t dos_seek(pc::Platform& p, std::uint16_t handle, std::uint32_t offset) {
    pc::Registers& r = p.registers();
    r.bx = handle;
    r.cx = static_cast<std::uint16_t>(offset >> 16);
    r.dx = static_cast<std::uint16_t>(offset);
    return result_of(call(p, 0x4200)); // 42h: move the file pointer, from the start
}

void dos_close(pc::Platform& p, std::uint16_t handle) {
    p.registers().bx = handle;
    call(p, 0x3E00); // 3Eh: close a handle
}

std::uint16_t dos_resize_block(pc::Platform& p, std::uint16_t block, std::uint16_t paragraphs) {
    pc::Registers& r = p.registers();
    std::uint16_t saved_es = r.es;
    r.es = block;
    r.bx = paragraphs;
    std::uint16_t result = result_of(call(p, 0x4A00)); // 4Ah: resize a memory block
    r.es = saved_es;
    return result;
}

void dos_keep_resident(pc::Platform& p, std::uint16_t paragraphs, std::uint8_t exit_code) {
    p.registers().dx = paragraphs;
    call(p, static_cast<std::uint16_t>(0x3100 | exit_code)); // 31h: terminate and stay resident
}

void dos_terminate(pc::Platform& p, std::uint8_t exit_code) {
    call(p, static_cast<std::uint16_t>(0x4C00 | exit_code)); // 4Ch: terminate
}

DosDateTime dos_date_time(pc::Platform& p) {
    DosDateTime now{};
    // The date first: were midnight to pass between the two calls, the time would be read
    // early in the new day with the old date, an error of a day rather than a time jump back.
    pc::Registers& r = call(p, 0x2A00); // 2Ah: get the date
    now.year = r.cx;
    now.month = r.dh();
    now.day = r.dl();
    call(p, 0x2C00); // 2Ch: get the time
    now.hour = r.ch();
    now.minute = r.cl();
    now.second = r.dh();
    return now;
}

pc::Return ignore_break(pc::Platform&) {
    return pc::Return::normal;
}

} // namespace resident
