/*
 * Starts the program, leaves it resident, and receives the calls and interrupts that reach it
 * afterwards. start writes the data segment's number and the identifying bytes into the code
 * segment, then start_up makes its checks, hooks the serial and timer vectors, waits for a node
 * and only then publishes the driver's entry. Up to the hooks a failure just prints and
 * terminates; after them unhook has to run first. The resident routines share one ProgramData,
 * which they find through the word stored in the code segment, and each gives back the registers
 * it was entered with.
 */
#include "ltdriver/program.h"

#include "ltdriver/command_line.h"
#include "ltdriver/commands.h"
#include "resident/dos_calls.h"

namespace ltdriver {

namespace {

constexpr char SIGNATURE[] = "AppleTalk";
constexpr std::uint16_t SIGNATURE_BYTES = 9;
constexpr std::uint16_t SIGNATURE_DISTANCE = 16;
constexpr char COPY_MARK[] = "LTDRV";
constexpr std::uint16_t COPY_MARK_BYTES = 5;
// Equal to FIRST_IRQ_VECTOR because the timer is IRQ 0.
constexpr std::uint8_t TIMER_VECTOR = 0x08;
constexpr std::uint8_t FIRST_IRQ_VECTOR = 0x08;
// DOS keeps the command tail in the PSP's second half: a length byte, then the text.
constexpr std::uint16_t TAIL_OFFSET = 0x80;
constexpr std::uint16_t TAIL_BYTES = 128;
// The BIOS tick count, a seed that differs from one boot to the next.
constexpr pc::FarAddress BIOS_TICKS{0x0040, 0x006C};
// Ticks to wait for a node id before giving up: about 30 seconds.
constexpr std::uint16_t NODE_WAIT_TICKS = 546;
constexpr std::uint32_t CONVENTIONAL_END = 0xA0000;

// An interrupt arrives with the DS of whatever was running, so only CS can lead back to the data.
// The word is valid once start has written it.
std::uint16_t data_segment_of(pc::Platform& p) {
    return p.peek16(pc::FarAddress{p.registers().cs, CODE_WORDS_OFFSET});
}

ProgramData& data_of(pc::Platform& p, std::uint16_t segment) {
    return *static_cast<ProgramData*>(p.near_data(segment));
}

// DOS 09h: a text ended by "$", from the program's own data.
void print(pc::Platform& p, std::uint16_t data_segment, const char* text) {
    // The text is cut at 79 characters, which leaves the last of the 80 bytes for the "$". DOS
    // needs it at DS:DX, hence the copy into the data segment.
    ProgramData& d = data_of(p, data_segment);
    std::uint16_t i = 0;
    for (; text[i] != 0 && i + 1u < sizeof d.message; ++i)
        d.message[i] = static_cast<std::uint8_t>(text[i]);
    d.message[i] = '$';
    pc::Registers& r = p.registers();
    const pc::Registers kept = r;
    r.ds = data_segment;
    r.dx = pc::near_offset(p, data_segment, d.message);
    r.ax = 0x0900;
    p.interrupt(0x21);
    r = kept;
}

// Appends the number in decimal.
char* put_decimal(char* at, std::uint16_t value) {
    // Five digits hold the largest value, 65535. They come out lowest first, so 254 is stored as
    // 4, 5, 2 and copied backwards; the do loop makes 0 print as "0". No terminator is written:
    // the caller adds it.
    char digits[5];
    std::uint16_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value = static_cast<std::uint16_t>(value / 10);
    } while (value != 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

char* put_text(char* at, const char* text) {
    while (*text != 0)
        *at++ = *text++;
    return at;
}

bool bytes_at(pc::Platform& p, pc::FarAddress at, const char* text, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i)
        if (p.peek8(at.plus(i)) != static_cast<std::uint8_t>(text[i]))
            return false;
    return true;
}

// For this program's own entry, 0040h - 10h gives 0030h, which is SIGNATURE_OFFSET. An offset
// below 16 wraps within the segment.
pc::FarAddress signature_of(pc::FarAddress entry) {
    return pc::FarAddress{entry.segment,
                          static_cast<std::uint16_t>(entry.offset - SIGNATURE_DISTANCE)};
}

// The mark follows the signature's 9 bytes directly, as COPY_MARK_OFFSET (0030h + 9 = 0039h) lays
// it out. The signature alone would also match another AppleTalk driver.
bool is_copy(pc::Platform& p, pc::FarAddress entry) {
    const pc::FarAddress signature = signature_of(entry);
    return bytes_at(p, signature, SIGNATURE, SIGNATURE_BYTES) &&
           bytes_at(p, signature.plus(SIGNATURE_BYTES), COPY_MARK, COPY_MARK_BYTES);
}

// A vector is in use if it leads to an AppleTalk driver or into the memory programs live in;
// a free one is 0:0 or leads into the BIOS's ROM.
bool vector_in_use(pc::Platform& p, pc::FarAddress handler) {
    if (handler.segment == 0 && handler.offset == 0)
        return false;
    // Tested before the address, so that a driver loaded above conventional memory still counts as
    // in use.
    if (bytes_at(p, signature_of(handler), SIGNATURE, SIGNATURE_BYTES))
        return true;
    // A handler at F000:FF53 is linear FFF53h, above the limit, and so its vector counts as free.
    return handler.linear() < CONVENTIONAL_END;
}

void end_with(pc::Platform& p, std::uint16_t data_segment, const char* text, std::uint8_t code) {
    print(p, data_segment, text);
    resident::dos_terminate(p, code);
}

// The port is silenced before the vectors go back, so that the UART raises nothing for a handler
// that does not expect it. The driver's own vector needs no undoing, since it is set only after
// the node is owned.
void unhook(pc::Platform& p, ProgramData& d) {
    p.disable_interrupts();
    close_port(p, d.driver.link.port);
    p.enable_interrupts();
    resident::dos_set_vector(p, d.serial_vector, d.previous_serial);
    resident::dos_set_vector(p, TIMER_VECTOR, d.previous_timer);
}

void start_up(pc::Platform& p, std::uint16_t psp, std::uint16_t data_segment) {
    ProgramData& d = data_of(p, data_segment);
    const std::uint16_t cs = p.registers().cs;
    std::uint8_t tail[TAIL_BYTES];
    for (std::uint16_t i = 0; i < TAIL_BYTES; ++i)
        tail[i] = p.peek8(pc::FarAddress{psp, static_cast<std::uint16_t>(TAIL_OFFSET + i)});
    const DriverOptions options = read_command_line(tail);
    if (options.error != CommandLineError::none) {
        end_with(p, data_segment, "LTDRIVER: use LTDRIVER /COM:1|2 /INT:n (n 0x40..0xFF)\r\n",
                 EXIT_BAD_COMMAND_LINE);
        return;
    }
    // Every vector from the lowest is searched, not just the requested one, because a copy may sit
    // on another number. This comes before the check for a vector in use, so a second start gets
    // its own message. The counter is 16 bits wide: an 8-bit one could never pass FFh and end the
    // loop.
    for (std::uint16_t v = LOWEST_VECTOR; v <= 0xFF; ++v)
        if (is_copy(p, resident::dos_get_vector(p, static_cast<std::uint8_t>(v)))) {
            end_with(p, data_segment, "LTDRIVER: already loaded\r\n", EXIT_ALREADY_LOADED);
            return;
        }
    if (vector_in_use(p, resident::dos_get_vector(p, options.vector))) {
        end_with(p, data_segment, "LTDRIVER: the interrupt vector is in use\r\n",
                 EXIT_VECTOR_IN_USE);
        return;
    }
    SerialPort port = com_port(options.com);
    port.kind = probe_uart(p, port.base);
    if (port.kind == UartKind::none) {
        end_with(p, data_segment, "LTDRIVER: no UART on that COM port\r\n", EXIT_NO_UART);
        return;
    }
    driver_reset(d.driver, data_segment);
    d.driver_vector = options.vector;
    // IRQ 4 (COM1) gives vector 0Ch, IRQ 3 (COM2) gives 0Bh.
    d.serial_vector = static_cast<std::uint8_t>(FIRST_IRQ_VECTOR + port.irq);
    // Both old handlers are saved before either vector changes: timer_hook chains through
    // previous_timer from its first tick, and unhook restores both. The driver's state is reset
    // earlier still, because a tick may use it as soon as the hook is in.
    d.previous_serial = resident::dos_get_vector(p, d.serial_vector);
    d.previous_timer = resident::dos_get_vector(p, TIMER_VECTOR);
    resident::dos_set_vector(p, d.serial_vector, pc::FarAddress{cs, SERIAL_INTERRUPT_OFFSET});
    resident::dos_set_vector(p, TIMER_VECTOR, pc::FarAddress{cs, TIMER_HOOK_OFFSET});
    // Interrupts stay off until link_start has run, so that the opened UART cannot enter
    // serial_interrupt while the link is not yet set up.
    p.disable_interrupts();
    open_port(p, port);
    link_start(d.driver.link, port, p.peek16(BIOS_TICKS));
    p.enable_interrupts();
    // The node is acquired before the program stays: the far end's first bitmap, then the
    // lapENQs. The state is read through the machine, as the loop of a program reads memory.
    const pc::FarAddress state{data_segment,
                               pc::near_offset(p, data_segment, &d.driver.link.node_state)};
    const std::uint16_t started = p.peek16(BIOS_TICKS);
    // Progress comes from the two hooked interrupts while this loop only watches. The 16-bit
    // difference survives a carry out of the low word: from FFF0h to 0010h is 32 ticks.
    while (p.peek8(state) != static_cast<std::uint8_t>(NodeState::owned))
        if (static_cast<std::uint16_t>(p.peek16(BIOS_TICKS) - started) > NODE_WAIT_TICKS) {
            unhook(p, d);
            end_with(p, data_segment, "LTDRIVER: no node id could be had on the link\r\n",
                     EXIT_NO_NODE);
            return;
        }
    // Set last, so that a program searching the vectors finds the driver only once it has a node.
    resident::dos_set_vector(p, options.vector, pc::FarAddress{cs, DRIVER_ENTRY_OFFSET});
    char line[64];
    char* at = put_text(line, "LTDRIVER: node ");
    at = put_decimal(at, d.driver.network);
    *at++ = '.';
    at = put_decimal(at, d.driver.link.node);
    at = put_text(at, "\r\n");
    *at = 0;
    print(p, data_segment, line);
    // Kept are the PSP, the code and ProgramData, which starts the data segment; the stack behind
    // it is given up. With 200h bytes of code the data lies 30h paragraphs after the PSP, so the
    // sum is 768 bytes plus ProgramData, rounded up to whole paragraphs.
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(data_segment - psp) * 16u + sizeof(ProgramData);
    resident::dos_keep_resident(p, static_cast<std::uint16_t>((bytes + 15) / 16), 0);
}

pc::Return start(pc::Platform& p) {
    pc::Registers& r = p.registers();
    // DOS enters a program with DS at its PSP; it is saved here because DS is changed below.
    const std::uint16_t psp = r.ds;
    const std::uint16_t data_segment = r.ss; // small model: the data segment holds the stack
    r.ds = data_segment;
    // The code segment as the image holds it: the data segment's word, the signature and the
    // mark of a copy of LTDRIVER before the entry.
    p.poke16(pc::FarAddress{r.cs, CODE_WORDS_OFFSET}, data_segment);
    for (std::uint16_t i = 0; i < SIGNATURE_BYTES; ++i)
        p.poke8(pc::FarAddress{r.cs, static_cast<std::uint16_t>(SIGNATURE_OFFSET + i)},
                static_cast<std::uint8_t>(SIGNATURE[i]));
    for (std::uint16_t i = 0; i < COPY_MARK_BYTES; ++i)
        p.poke8(pc::FarAddress{r.cs, static_cast<std::uint16_t>(COPY_MARK_OFFSET + i)},
                static_cast<std::uint8_t>(COPY_MARK[i]));
    // The code segment must be filled in by now: start_up hooks handlers that read the data
    // segment's word, and the entry it publishes is recognised by the bytes before it.
    start_up(p, psp, data_segment);
    return pc::Return::normal;
}

// The caller passes its parameter block in DS:BX. DS is still the caller's here, so the driver's
// data is reached through CS.
pc::Return driver_entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const pc::Registers kept = r;
    driver_command(p, data_of(p, data_segment_of(p)).driver, pc::FarAddress{r.ds, r.bx});
    r = kept; // every result is in the block
    return pc::Return::normal;
}

pc::Return serial_interrupt(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const pc::Registers kept = r;
    ProgramData& d = data_of(p, data_segment_of(p));
    link_interrupt(p, d.driver.link); // ends the interrupt at the 8259
    // Delivery comes after the end of interrupt, so the 8259 is no longer holding back further
    // interrupts on this line while it runs.
    driver_deliver(p, d.driver);
    r = kept;
    return pc::Return::normal;
}

// Runs on every timer interrupt from the moment start_up hooks it, including during the wait for a
// node.
pc::Return timer_hook(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const pc::Registers kept = r;
    ProgramData& d = data_of(p, data_segment_of(p));
    // The chain first: the BIOS counts the tick and ends the interrupt.
    p.call_as_interrupt(d.previous_timer);
    driver_tick(p, d.driver);
    r = kept;
    return pc::Return::normal;
}

// Ties each code offset to the routine run there. The vectors set in start_up point at these same
// offsets, so the two must change together.
constexpr pc::RoutineEntry ROUTINES[] = {
    {START_OFFSET, start},
    {DRIVER_ENTRY_OFFSET, driver_entry},
    {SERIAL_INTERRUPT_OFFSET, serial_interrupt},
    {TIMER_HOOK_OFFSET, timer_hook},
};

constexpr pc::ProgramImage IMAGE = {
    "LTDRIVER",  ROUTINES,     sizeof ROUTINES / sizeof ROUTINES[0], CODE_BYTES, DATA_AREA_BYTES,
    STACK_BYTES, START_OFFSET,
};

} // namespace

const pc::ProgramImage& ltdriver_image() {
    return IMAGE;
}

} // namespace ltdriver
