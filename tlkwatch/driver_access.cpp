#include "tlkwatch/driver_access.h"

namespace tlkwatch {

void load_code_words(pc::Platform& p) {
    CodeWords& words = code_words(p);
    words.driver_call[0] = INT_OPCODE;
    words.driver_call[1] = FIRST_DRIVER_VECTOR;
}

std::uint8_t driver_interrupt(pc::Platform& p) {
    return code_words(p).driver_call[1];
}

void set_driver_interrupt(pc::Platform& p, std::uint8_t vector) {
    code_words(p).driver_call[1] = vector;
}

namespace {

bool signature_behind(pc::Platform& p, pc::FarAddress entry) {
    // The offset wraps within the entry's segment, as a far pointer's does.
    const pc::FarAddress first{entry.segment,
                               static_cast<std::uint16_t>(entry.offset - SIGNATURE_DISTANCE)};
    for (std::uint16_t i = 0; i < DRIVER_SIGNATURE_BYTES; ++i)
        if (p.peek8(first.plus(i)) != static_cast<std::uint8_t>(DRIVER_SIGNATURE[i]))
            return false;
    return true;
}

} // namespace

std::uint8_t find_driver(pc::Platform& p) {
    for (std::uint8_t number = driver_interrupt(p); number != END_DRIVER_VECTOR; ++number) {
        const pc::FarAddress slot{0, static_cast<std::uint16_t>(number * 4)};
        const pc::FarAddress entry{p.peek16(slot.plus(2)), p.peek16(slot)};
        if (entry.segment == 0 && entry.offset == 0)
            continue;
        if (!signature_behind(p, entry))
            continue;
        if (number != driver_interrupt(p))
            set_driver_interrupt(p, number);
        return number;
    }
    return 0;
}

void call_driver(pc::Platform& p, pc::FarAddress block) {
    pc::Registers& r = p.registers();
    const std::uint16_t own_ds = r.ds;
    r.ds = block.segment;
    r.bx = block.offset;
    p.interrupt(driver_interrupt(p));
    r.ds = own_ds;
}

void call_driver(pc::Platform& p, TlkData& d, const void* block) {
    call_driver(p, far_address(p, d, block));
}

std::uint16_t check_network(pc::Platform& p, TlkData& d) {
    InfoBlock& info = d.info_block;
    info.head.command = CMD_NETWORK_INFO;
    info.head.status = STATUS_UNPROCESSED;
    info.buffer = far_pointer(p, d, d.lookup_result);
    info.buffer_bytes = LOOKUP_RESULT_BYTES;
    call_driver(p, d, &info);
    if (info.head.status == STATUS_UNPROCESSED)
        return 1;
    if (info.head.status != STATUS_NEEDS_INIT)
        return 0;
    InitBlock& init = d.init_block;
    init.head.command = CMD_INITIALISE;
    init.zero = 0;
    call_driver(p, d, &init);
    return static_cast<std::uint16_t>(init.head.status);
}

std::uint16_t open_socket(pc::Platform& p, TlkData& d) {
    if (d.socket_closed == 0)
        return 0;
    SocketBlock& open = d.open_block;
    open.head.command = CMD_OPEN_SOCKET;
    open.head.completion = FarPointer{0, 0};
    open.socket = 0;
    open.listener = FarPointer{LISTENER_ENTRY_OFFSET, p.registers().cs};
    call_driver(p, d, &open);
    d.socket_number = open.socket;
    open.socket = 0;
    if (open.head.status == 0) {
        d.socket_closed = 0;
        d.socket_released = 0;
    }
    return static_cast<std::uint16_t>(open.head.status);
}

std::uint16_t close_socket(pc::Platform& p, TlkData& d) {
    SocketBlock& close = d.close_block;
    close.head.command = CMD_CLOSE_SOCKET;
    close.socket = d.socket_number;
    call_driver(p, d, &close);
    d.socket_closed = 1;
    d.socket_released = close.head.status == 0 ? 1 : 0;
    return static_cast<std::uint16_t>(close.head.status);
}

void send_packet(pc::Platform& p, TlkData& d, PacketBlock& block) {
    block.head.command = CMD_DDP_WRITE;
    block.socket = d.socket_number;
    block.checksum = 1;
    block.ddp_type = CENTER_DDP_TYPE;
    call_driver(p, d, &block);
}

std::int16_t start_timer(pc::Platform& p, TlkData& d, std::uint16_t units) {
    TimerBlock& timer = d.timer_block;
    timer.head.command = CMD_TIMER;
    timer.head.completion = FarPointer{ON_TIMER_OFFSET, p.registers().cs};
    timer.units = units;
    call_driver(p, d, &timer);
    return timer.head.status;
}

std::int16_t cancel_timer(pc::Platform& p, TlkData& d) {
    CancelBlock& cancel = d.cancel_block;
    cancel.head.command = CMD_CANCEL_TIMER;
    cancel.timer = far_pointer(p, d, &d.timer_block);
    call_driver(p, d, &cancel);
    return cancel.head.status;
}

void save_data_segment(pc::Platform& p) {
    code_words(p).program_data_segment = p.registers().ds;
}

void enter_data_segment(pc::Platform& p) {
    CodeWords& words = code_words(p);
    words.caller_data_segment = p.registers().ds;
    p.registers().ds = words.program_data_segment;
}

void leave_data_segment(pc::Platform& p) {
    p.registers().ds = code_words(p).caller_data_segment;
}

pc::Return listener_entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    // The caller's SI, DI, DS, BX and CX come back unchanged unless the answer sets them.
    const pc::Registers caller = r;
    r.ds = code_words(p).program_data_segment;
    TlkData& d = tlk_data(p, r.ds);
    d.rx_block.length = caller.cx;
    const pc::FarAddress frame{caller.ds, static_cast<std::uint16_t>(caller.bx - 1)};
    for (std::uint16_t i = 0; i < RX_HEADER_BYTES; ++i)
        d.rx_header[i] = p.peek8(frame.plus(i));
    const FarPointer buffer = d.rx_block.buffer;
    r.si = caller.si;
    r.di = caller.di;
    r.ds = caller.ds;
    r.bx = caller.bx;
    r.cx = caller.cx;
    if (buffer.offset == 0) {
        r.cx = 0; // no buffer yet: refused
        return pc::Return::far_return;
    }
    r.ds = buffer.segment;
    r.bx = buffer.offset;
    r.cx = MAX_DDP_DATA;
    r.es = r.cs;
    r.dx = LISTENER_FINISH_OFFSET;
    return pc::Return::far_return;
}

} // namespace tlkwatch
