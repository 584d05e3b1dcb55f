/*
 * Plays an AppleTalk driver inside an emulated DOS machine: a program calls it through an
 * interrupt vector with a parameter block at DS:BX, and serve carries out the command found there.
 * Results go back through store_for_caller, which checks them against named_, so the buffers must
 * be named before anything is stored. Work that ends later waits in timers_ (armed timers and
 * asynchronous completions) or arrivals_ (datagrams). The timer and card interrupts both empty
 * these through deliver_due, which calls the program's own routines, one at a time unless the
 * settings allow nesting.
 */
#include "atalk_card/driver.h"

#include "atalk_card/parameter_block.h"

#include "machine/hex.h"
#include "machine/register_check.h"
#include "machine/vectors.h"
#include "wire/big_endian.h"

namespace atalk_card {

namespace {

constexpr char SIGNATURE[] = "AppleTalk";
// The nine letters alone: the terminating zero that the array also holds is not written to the
// driver's memory.
constexpr std::uint16_t SIGNATURE_BYTES = 9;
// The distance is fixed so that the entry address in the vector is enough to find the signature.
constexpr std::uint16_t SIGNATURE_DISTANCE = 16; // before the entry, in its segment

using namespace block_field;

// What command 3 puts in its buffer: this network (0, in wire order), the node, the router.
constexpr std::uint16_t NETWORK_INFO_BYTES = 4;

// Reads a far pointer kept with its segment in the high word and its offset in the low word:
// 12345678h gives 1234:5678.
pc::FarAddress far_at(machine::Machine& m, pc::FarAddress at) {
    const std::uint32_t value = m.memory().read32(at);
    return pc::FarAddress{static_cast<std::uint16_t>(value >> 16),
                          static_cast<std::uint16_t>(value)};
}

} // namespace

// Installs the driver only if the settings give a vector and DOS has memory for it. Either early
// return leaves the vectors untouched, no release watch set and node_ empty.
AtalkDriver::AtalkDriver(machine::Machine& machine, dos::Dos& dos, const DriverSettings& settings,
                         atalk::Link* link)
    : machine_(machine), dos_(dos), settings_(settings) {
    if (!settings_.vector)
        return;
    // A driver loaded at boot: its memory is the system's, as DOS keeps it for drivers.
    const dos::ArenaResult block = dos_.allocate(PARAGRAPHS, dos::Mcb::OWNER_DOS);
    if (block.error != 0)
        return;
    segment_ = block.segment;
    machine::Memory& memory = machine_.memory();
    memory.write_block(
        pc::FarAddress{segment_, static_cast<std::uint16_t>(ENTRY_OFFSET - SIGNATURE_DISTANCE)}
            .linear(),
        SIGNATURE, SIGNATURE_BYTES);
    machine_.bind_host(
        pc::FarAddress{segment_, ENTRY_OFFSET}, [this] { return entry(); }, "AppleTalk driver");
    machine_.bind_host(
        pc::FarAddress{segment_, TIMER_HOOK_OFFSET}, [this] { return timer_hook(); },
        "AppleTalk driver");
    machine_.set_vector(*settings_.vector, pc::FarAddress{segment_, ENTRY_OFFSET});
    // Read before the vector is replaced, because timer_hook calls this handler first. Read
    // afterwards it would be the hook's own address, and the hook would call itself without end.
    previous_timer_ = machine_.vector(machine::vectors::TIMER);
    machine_.set_vector(machine::vectors::TIMER, pc::FarAddress{segment_, TIMER_HOOK_OFFSET});
    machine_.bind_host(
        pc::FarAddress{segment_, CARD_HOOK_OFFSET}, [this] { return card_interrupt(); },
        "AppleTalk driver");
    machine_.set_vector(static_cast<std::uint8_t>(machine_.pic().vector_base() + settings_.irq),
                        pc::FarAddress{segment_, CARD_HOOK_OFFSET});
    // A program that goes away must first close its sockets and cancel its timers.
    dos_.add_release_watch([this](std::uint32_t first, std::uint32_t end, const std::string& who) {
        // The end is exclusive: a block that starts exactly there lies outside the memory going
        // away and is not reported.
        auto inside = [&](pc::FarAddress at) { return at.linear() >= first && at.linear() < end; };
        for (const auto& [linear, timer] : timers_)
            if (inside(timer.block))
                machine_.faults().report("AppleTalk driver: " + who + " went away with block " +
                                         machine::far_text(timer.block) +
                                         " still the driver's (an armed timer or a lookup)");
        for (const auto& [socket, listener] : listeners_)
            if (inside(listener))
                machine_.faults().report("AppleTalk driver: " + who + " went away with socket " +
                                         std::to_string(socket) + " open");
    });
    // Without a link node_ and nbp_ stay null. Timers still work, while opening a socket, writing
    // a datagram and the name commands answer STATUS_NOT_READY, unless the settings fix another
    // status for them.
    if (link != nullptr) {
        clock_ = std::make_unique<MachineClock>(machine_);
        node_ = std::make_unique<atalk::Node>(
            *clock_, *link, atalk::NodeSettings{.preferred_node = settings_.preferred_node});
        // The router watch and the name service are built on the node, so it is made and started
        // before them.
        node_->start();
        router_ = std::make_unique<atalk::RouterWatch>(*clock_, *node_);
        nbp_ = std::make_unique<atalk::NbpService>(*clock_, *node_, router_.get(), std::string());
    }
}

AtalkDriver::~AtalkDriver() = default;

// The length of one timer unit in machine clock cycles, rounded down; nbp_lookup multiplies it by
// the block's retry interval.
std::uint64_t AtalkDriver::timer_unit_cycles() const {
    return machine::PIT_INPUT_HZ / TIMER_UNITS_PER_SECOND;
}

// Takes the block's address from DS:BX and the caller's code segment from the stack, where the INT
// left it: with SP at 0100h, IP lies at 0100h, CS at 0102h and FLAGS at 0104h. CallerBuffers keeps
// that segment, so that stores are judged as made for the calling program.
pc::Return AtalkDriver::entry() {
    pc::Registers& r = machine_.registers();
    const pc::Registers caller = r;
    const pc::FarAddress block{r.ds, r.bx};
    // The INT's frame: IP, CS, FLAGS of the caller, whose memory the block and its buffers are.
    caller_cs_ =
        machine_.memory().read16(pc::FarAddress{r.ss, static_cast<std::uint16_t>(r.sp + 2)});
    serve(block);
    r = caller; // every result is in the block
    return pc::Return::normal;
}

// Writes the status low byte first, each byte through the check: -2 is FFFEh, so FEh goes to
// STATUS and FFh to the byte after it. A command whose buffers were not named would have its
// status reported as a stray store.
void AtalkDriver::set_status(pc::FarAddress block, std::int16_t status) {
    store_for_caller(named_, block.plus(STATUS), static_cast<std::uint8_t>(status));
    store_for_caller(named_, block.plus(STATUS + 1),
                     static_cast<std::uint8_t>(static_cast<std::uint16_t>(status) >> 8));
}

// Writes one byte for the caller after two checks: that it lies in a named stretch, and that the
// machine's guard lets the caller's code segment store there. The checks only report. The byte is
// written in either case, so a faulty program goes on as it would with a driver that does not
// look.
void AtalkDriver::store_for_caller(const CallerBuffers& named, pc::FarAddress at,
                                   std::uint8_t value) {
    // Once for each command or answer: one slip writes many bytes.
    if (!stray_store_reported_) {
        // Asked for every byte, unlike the guard below, since a stretch may end in the middle of a
        // paragraph.
        if (!named.holds(at, 1)) {
            stray_store_reported_ = true;
            machine_.faults().report("AppleTalk driver: wrote into its caller's memory at " +
                                     machine::far_text(at) + ", outside what it names (" +
                                     named.what() + ")");
        } else if (const std::uint32_t paragraph = at.linear() >> 4;
                   paragraph != checked_paragraph_) {
            // Blocks begin and end on paragraphs: the guard's answer holds for the rest of one.
            checked_paragraph_ = paragraph;
            // A null answer means that the guard does not object; otherwise it is the text of the
            // reason, which ends the report.
            if (const char* why = machine_.store_refused_for(named.caller_cs(), at.linear())) {
                stray_store_reported_ = true;
                machine_.faults().report("AppleTalk driver: wrote for the code at " +
                                         machine::hex4(named.caller_cs()) + " at " +
                                         machine::far_text(at) + " (" + named.what() + "), " + why);
            }
        }
    }
    machine_.memory().write8(at, value);
}

// Stores a run of bytes without the full check on each. For 40 bytes at linear 10008h, the checked
// ones are 10008h, 10010h and 10020h, where a new paragraph begins, and also the last, 1002Fh, if
// the run does not fit the named stretch.
void AtalkDriver::store_block_for_caller(const CallerBuffers& named, pc::FarAddress at,
                                         const std::uint8_t* bytes, std::uint16_t count) {
    // An empty run has no first or last byte to read.
    if (count == 0)
        return;
    // Checked as its first and last byte and each paragraph it enters, where the answers can
    // change; then written as a copy loop would.
    store_for_caller(named, at, bytes[0]);
    // An overrun may end inside a paragraph, where the loop below does not check, so the last byte
    // is tried here. The loop then writes it a second time with the same value.
    if (!named.holds(at, count) && !stray_store_reported_)
        store_for_caller(named, at.plus(static_cast<std::uint16_t>(count - 1)), bytes[count - 1]);
    machine::Memory& memory = machine_.memory();
    for (std::uint16_t i = 1; i < count; ++i) {
        const pc::FarAddress to = at.plus(i);
        if ((to.linear() & 0x0F) == 0)
            store_for_caller(named, to, bytes[i]);
        else
            memory.write8(to, bytes[i]);
    }
}

// Must run before the first store for a new command or answer. It allows one new report and
// forgets the last checked paragraph, since the guard's answer for it was given for another caller
// or at an earlier moment.
void AtalkDriver::name_caller_buffers(const CallerBuffers& named) {
    named_ = named;
    stray_store_reported_ = false;
    checked_paragraph_ = NO_PARAGRAPH;
}

// Reads the command word at the start of the block, names what that command may write, then
// dispatches. The naming comes first because each branch stores at least a status. A command
// served here also needs its row in the table behind of_command, or its answers are reported as
// stray.
void AtalkDriver::serve(pc::FarAddress block) {
    machine::Memory& memory = machine_.memory();
    const std::uint16_t command = memory.read16(block);
    name_caller_buffers(CallerBuffers::of_command(memory, block, command, caller_cs_));
    switch (command) {
    case COMMAND_NETWORK_INFO: {
        if (settings_.network_info_status == STATUS_NOT_PROCESSED)
            break; // the caller's preset stays: not processed
        // With STATUS_NOT_INITIALISED in the settings the answer depends on history: until an
        // initialise command has succeeded, that status comes back and the buffer is left alone;
        // afterwards the buffer is filled and the status is STATUS_OK. Other statuses are answered
        // as they stand, with the buffer filled.
        if (settings_.network_info_status == STATUS_NOT_INITIALISED && !initialised_) {
            set_status(block, STATUS_NOT_INITIALISED);
            break;
        }
        const pc::FarAddress buffer = far_at(machine_, block.plus(BUFFER));
        const std::uint16_t room = memory.read16(block.plus(BUFFER_BYTES));
        // A short buffer is filled only as far as it goes: room 2 gets two bytes, room 0 none.
        for (std::uint16_t i = 0; i < NETWORK_INFO_BYTES && i < room; ++i)
            store_for_caller(named_, buffer.plus(i), 0);
        set_status(block, settings_.network_info_status == STATUS_NOT_INITIALISED
                              ? STATUS_OK
                              : settings_.network_info_status);
        break;
    }
    case COMMAND_INITIALISE:
        // An initialise that the settings make fail leaves this false, and the network information
        // command goes by it.
        initialised_ = settings_.initialise_status == STATUS_OK;
        set_status(block, settings_.initialise_status);
        break;
    case COMMAND_TIMER:
        start_timer(block);
        break;
    case COMMAND_CANCEL_TIMER:
        cancel_timer(block);
        break;
    case COMMAND_OPEN_SOCKET:
        open_socket(block);
        break;
    case COMMAND_CLOSE_SOCKET:
        close_socket(block);
        break;
    case COMMAND_DDP_WRITE:
    case COMMAND_DDP_WRITE | ASYNC_FLAG:
        ddp_write(block, (command & ASYNC_FLAG) != 0);
        break;
    case COMMAND_NBP_REGISTER:
    case COMMAND_NBP_REMOVE:
        nbp_name(block, command == COMMAND_NBP_REGISTER);
        break;
    case COMMAND_NBP_LOOKUP:
    case COMMAND_NBP_LOOKUP | ASYNC_FLAG:
        nbp_lookup(block, (command & ASYNC_FLAG) != 0);
        break;
    default:
        break; // not served: the status stays as the caller set it
    }
}

// Arms a timer by entering its block in timers_ and returns at once. STATUS_OK therefore means
// armed, not elapsed; deliver_due calls the completion routine once the time has come.
void AtalkDriver::start_timer(pc::FarAddress block) {
    if (settings_.timer_status) {
        set_status(block, *settings_.timer_status);
        return;
    }
    // The key is the linear address, so 1234:0010 and 1235:0000, both 12350h, are one block. A
    // second entry would replace the first and lose its call-back, so the command is refused.
    if (timers_.count(block.linear()) != 0) {
        machine_.faults().report("AppleTalk driver: parameter block " + machine::far_text(block) +
                                 " issued again while the driver still holds it (an armed "
                                 "timer)");
        set_status(block, STATUS_BLOCK_HELD);
        return;
    }
    const std::uint16_t units = machine_.memory().read16(block.plus(TIMER_UNITS));
    // Multiplied before it is divided, so that the remainder is lost once for the whole period and
    // not once for each unit.
    const std::uint64_t due =
        machine_.now() + units * machine::PIT_INPUT_HZ / TIMER_UNITS_PER_SECOND;
    timers_[block.linear()] = Completion{block, due};
    set_status(block, STATUS_OK);
}

void AtalkDriver::cancel_timer(pc::FarAddress block) {
    if (settings_.cancel_status) {
        set_status(block, *settings_.cancel_status);
        return;
    }
    // The cancelling block is not the timer's own: its BUFFER field holds the far address of the
    // block that armed the timer. The status goes to the cancelling block alone.
    const pc::FarAddress timer = far_at(machine_, block.plus(BUFFER));
    // Whatever was due for it goes too: no call-back follows a cancel.
    if (timers_.erase(timer.linear()) == 0) {
        set_status(block, STATUS_NOT_ARMED);
        return;
    }
    set_status(block, STATUS_OK);
}

void AtalkDriver::open_socket(pc::FarAddress block) {
    if (settings_.socket_open_status) {
        set_status(block, *settings_.socket_open_status);
        return;
    }
    if (!node_ || !node_->ready()) {
        set_status(block, STATUS_NOT_READY);
        return;
    }
    // The handler only queues what arrives. The listener is called later, from deliver_due, when
    // an interrupt is taken.
    const auto opened = node_->open_socket(
        0, [this](const atalk::ReceivedDdp& d) { arrived(d.datagram.dst.socket, d); });
    if (!opened) {
        set_status(block, STATUS_REFUSED);
        return;
    }
    const std::uint8_t socket = *opened;
    // The listener's address is kept here, so later datagrams do not depend on the block, which
    // the program may use again.
    listeners_[socket] = far_at(machine_, block.plus(LISTENER));
    store_for_caller(named_, block.plus(SOCKET), socket);
    set_status(block, STATUS_OK);
}

void AtalkDriver::close_socket(pc::FarAddress block) {
    const std::uint8_t socket = machine_.memory().read8(block.plus(SOCKET));
    if (settings_.socket_close_status) {
        set_status(block, *settings_.socket_close_status);
        return;
    }
    // listeners_ holds the sockets that open_socket gave out. Another number, or a second close of
    // the same one, answers STATUS_NOT_OPEN and leaves the node alone.
    if (!node_ || listeners_.erase(socket) == 0) {
        set_status(block, STATUS_NOT_OPEN);
        return;
    }
    node_->close_socket(socket);
    // What still waits for the socket goes with it: no listener call follows a close.
    std::erase_if(arrivals_, [socket](const Arrival& a) { return a.socket == socket; });
    set_status(block, STATUS_OK);
}

// For both forms the status is final when the call returns, as the node has taken or refused the
// datagram by then. The asynchronous form only adds an entry to timers_ that is due at once, so
// that the next timer or card interrupt calls the completion routine.
void AtalkDriver::ddp_write(pc::FarAddress block, bool async) {
    machine::Memory& memory = machine_.memory();
    if (!node_ || !node_->ready()) {
        set_status(block, STATUS_NOT_READY);
        return;
    }
    const std::uint16_t length = memory.read16(block.plus(BUFFER_BYTES));
    // Refused before the buffer is read; a length of exactly DDP_MAX_DATA still passes.
    if (length > atalk::DDP_MAX_DATA) {
        set_status(block, STATUS_TOO_LONG);
        return;
    }
    atalk::DdpDatagram datagram;
    // The network number lies in the block as it goes on the wire, high byte first.
    datagram.dst.network = static_cast<std::uint16_t>(memory.read8(block.plus(DESTINATION)) << 8 |
                                                      memory.read8(block.plus(DESTINATION + 1)));
    datagram.dst.node = memory.read8(block.plus(DESTINATION + 2));
    datagram.dst.socket = memory.read8(block.plus(DESTINATION + 3));
    datagram.src.socket = memory.read8(block.plus(SOCKET));
    datagram.ddp_type = memory.read8(block.plus(DDP_TYPE));
    // Copied now: the caller may reuse its buffer as soon as the call returns.
    const pc::FarAddress buffer = far_at(machine_, block.plus(BUFFER));
    datagram.data.resize(length);
    for (std::uint16_t i = 0; i < length; ++i)
        datagram.data[i] = memory.read8(buffer.plus(i));
    // Only the value 1 asks for a checksum; with another value the datagram goes out without one.
    const bool checksum = memory.read8(block.plus(CHECKSUM_FLAG)) == 1;
    const atalk::NodeError sent = node_->send(
        std::move(datagram), checksum ? atalk::DdpChecksum::compute : atalk::DdpChecksum::none);
    set_status(block, sent == atalk::NodeError::none ? STATUS_OK : STATUS_REFUSED);
    // An asynchronous write with a completion routine is completed at the next chance.
    if (async && sent == atalk::NodeError::none && memory.read32(block.plus(COMPLETION)) != 0)
        timers_[block.linear()] = Completion{block, machine_.now()};
}

// Both forms start the same lookup, whose call-back writes the matches and the final status when
// it ends. The asynchronous form returns at once and leaves its block in timers_; the synchronous
// one waits here until the call-back sets done.
void AtalkDriver::nbp_lookup(pc::FarAddress block, bool async) {
    machine::Memory& memory = machine_.memory();
    // Tested ahead of the refusal that the settings may ask for, so a block issued twice is
    // reported in that case too.
    if (timers_.count(block.linear()) != 0) {
        machine_.faults().report("AppleTalk driver: parameter block " + machine::far_text(block) +
                                 " issued again while the driver still holds it (a lookup)");
        set_status(block, STATUS_BLOCK_HELD);
        return;
    }
    if (settings_.lookup_refusal) {
        set_status(block, *settings_.lookup_refusal);
        return;
    }
    if (!nbp_ || !node_->ready()) {
        set_status(block, STATUS_NOT_READY);
        return;
    }
    const std::optional<atalk::Entity> entity = entity_of(block);
    if (!entity) {
        set_status(block, STATUS_BAD_NAME);
        return;
    }
    const atalk::Entity& pattern = *entity;
    atalk::LookupSettings settings;
    // A block that asks for 0 matches is served as if it asked for 1.
    settings.max_matches = std::max<std::size_t>(1, memory.read16(block.plus(MATCHES_WANTED)));
    settings.interval_cycles = memory.read8(block.plus(RETRY_INTERVAL)) * timer_unit_cycles();
    // A retry count of 0 still sends the request once.
    settings.transmissions = std::max<std::uint32_t>(1, memory.read8(block.plus(RETRY_COUNT)));
    // The call-back refers to this local but touches it only in the synchronous form, where the
    // wait below keeps the function from returning before the lookup ends.
    bool done = false;
    // The matches go where the block named when it was issued.
    nbp_->lookup(
        pattern, settings,
        [this, block, async, &done, named = named_](const std::vector<atalk::NbpMatch>& m) {
            // The lookup may end while another command is the one named, so that one's names are
            // put back afterwards. write_matches reads the buffer's address from the block again;
            // checked against the copy taken at issue, a store outside the first buffer is
            // reported.
            const CallerBuffers outer = named_;
            name_caller_buffers(named);
            write_matches(block, m);
            named_ = outer;
            if (async)
                timers_[block.linear()] = Completion{block, machine_.now()};
            else
                done = true;
        });
    // The due time ~0 is one the clock will not reach, so deliver_due passes the entry over while
    // timers_ still shows the block as held. When the lookup ends, the call-back puts the present
    // time in its place, and the next delivery calls the completion routine.
    if (async) {
        // Held until its completion has been called.
        timers_[block.linear()] = Completion{block, ~0ull};
        set_status(block, STATUS_OK);
        return;
    }
    // A synchronous lookup returns when it has ended; the clock ticks on meanwhile.
    const bool interrupts_were_enabled = machine_.interrupts_enabled();
    machine_.enable_interrupts();
    while (!done)
        machine_.wait_for_next_event();
    if (!interrupts_were_enabled)
        machine_.disable_interrupts();
}

// Walks the parts one after another by their length bytes: a part of 3 characters takes 4 bytes,
// an empty one takes 1. A part over the limit gives nullopt, which the callers answer with
// STATUS_BAD_NAME.
std::optional<atalk::Entity> AtalkDriver::entity_of(pc::FarAddress block) {
    machine::Memory& memory = machine_.memory();
    // Three length-prefixed parts, each at most 32 characters: object, type, zone.
    pc::FarAddress at = far_at(machine_, block.plus(ENTITY));
    std::string parts[3];
    for (std::string& part : parts) {
        const std::uint8_t length = memory.read8(at);
        if (length > atalk::NBP_NAME_PART_MAX_CHARS)
            return std::nullopt;
        for (std::uint8_t i = 0; i < length; ++i)
            part.push_back(
                static_cast<char>(memory.read8(at.plus(static_cast<std::uint16_t>(1 + i)))));
        at = at.plus(static_cast<std::uint16_t>(1 + length));
    }
    return atalk::Entity{parts[0], parts[1], parts[2]};
}

void AtalkDriver::nbp_name(pc::FarAddress block, bool registering) {
    if (!nbp_ || !node_->ready()) {
        set_status(block, STATUS_NOT_READY);
        return;
    }
    const std::optional<atalk::Entity> entity = entity_of(block);
    if (!entity) {
        set_status(block, STATUS_BAD_NAME);
        return;
    }
    // Removal goes by the name alone; the block's socket is read only to register.
    if (!registering) {
        set_status(block, nbp_->remove_name(*entity) ? STATUS_OK : STATUS_NOT_FOUND);
        return;
    }
    const std::uint8_t socket = machine_.memory().read8(block.plus(SOCKET));
    const atalk::RegisterError error = nbp_->register_name(*entity, socket);
    if (error == atalk::RegisterError::none)
        set_status(block, STATUS_OK);
    else if (error == atalk::RegisterError::no_such_socket)
        set_status(block, STATUS_NOT_OPEN);
    else if (error == atalk::RegisterError::taken)
        set_status(block, STATUS_REFUSED);
    else
        set_status(block, STATUS_BAD_NAME);
}

// Packs the matches back to back into the block's buffer, whole ones only, then sets the status.
// It relies on named_ describing this block, which the lookup's call-back sees to.
void AtalkDriver::write_matches(pc::FarAddress block, const std::vector<atalk::NbpMatch>& matches) {
    machine::Memory& memory = machine_.memory();
    const pc::FarAddress buffer = far_at(machine_, block.plus(BUFFER));
    const std::uint16_t room = memory.read16(block.plus(BUFFER_BYTES));
    std::uint16_t used = 0;
    auto put = [&](std::uint8_t byte) {
        if (used < room)
            store_for_caller(named_, buffer.plus(used), byte);
        ++used;
    };
    // Address (network high byte first, as on the wire), enumerator, then the name.
    for (const atalk::NbpMatch& match : matches) {
        const std::string parts[] = {match.entity.object, match.entity.type, match.entity.zone};
        // Five bytes of address and enumerator, then a length byte and the text of each part: Foo,
        // Bar and * take 5 + 4 + 4 + 2 = 15 bytes. With room 20 a second match of that size would
        // end at 30, so only the first is written.
        std::size_t size = 5;
        for (const std::string& part : parts)
            size += 1 + part.size();
        // The list ends at the first match that does not fit, even if a later one is shorter.
        if (used + size > room)
            break;
        put(static_cast<std::uint8_t>(match.address.network >> 8));
        put(static_cast<std::uint8_t>(match.address.network));
        put(match.address.node);
        put(match.address.socket);
        put(match.enumerator);
        for (const std::string& part : parts) {
            put(static_cast<std::uint8_t>(part.size()));
            for (char c : part)
                put(static_cast<std::uint8_t>(c));
        }
    }
    // A status fixed in the settings wins over the outcome, though the matches have been written
    // by then.
    const std::int16_t status =
        settings_.lookup_status.value_or(matches.empty() ? STATUS_NOT_FOUND : STATUS_OK);
    set_status(block, status);
}

// Takes a datagram from the node, rebuilds its frame, queues it and raises the card's interrupt.
// No program code runs from here; the listener waits for card_interrupt or the timer hook.
void AtalkDriver::arrived(std::uint8_t socket, const atalk::ReceivedDdp& received) {
    // With a limit of 4, a datagram that comes while four wait is dropped; only the count and the
    // trace show it.
    if (arrivals_.size() >= settings_.queue_limit) {
        ++dropped_;
        machine_.trace().emit("driver", {{"dropped", "queue full"}, {"socket", socket}});
        return;
    }
    // The frame as the card received it, to lie in the driver's memory for the listener.
    const auto frame = received.header == atalk::DdpHeader::long_header
                           ? atalk::encode_ddp_long(received.datagram,
                                                    received.checksum ? atalk::DdpChecksum::compute
                                                                      : atalk::DdpChecksum::none)
                           : atalk::encode_ddp_short(received.datagram);
    if (!frame)
        return;
    const auto bytes = atalk::encode_llap(*frame);
    if (!bytes)
        return;
    // The third value is where the data starts: a 30-byte frame with 22 bytes of data gives 8.
    // hand_over uses it to find the data and its length.
    arrivals_.push_back(Arrival{socket, *bytes, bytes->size() - received.datagram.data.size()});
    machine_.pic().raise(settings_.irq);
}

pc::Return AtalkDriver::card_interrupt() {
    // The end of interrupt first: the listener may run for long with interrupts enabled.
    machine_.out8(machine::Pic::COMMAND_PORT, 0x20);
    // If a call-back is running and nesting is off, this returns with the datagram still queued,
    // and the outer deliver_due takes it once that call-back is done.
    deliver_due();
    return pc::Return::normal;
}

// Delivers one datagram in two calls. The first shows the listener the frame in the driver's
// memory and the length of its data, and takes back a buffer, its room and a second routine. The
// data is copied into that buffer, and the second routine is then called to learn that it is
// there.
void AtalkDriver::hand_over(const Arrival& arrival) {
    const auto listener = listeners_.find(arrival.socket);
    if (listener == listeners_.end())
        return;
    machine::Memory& memory = machine_.memory();
    memory.write_block(pc::FarAddress{segment_, FRAME_OFFSET}.linear(), arrival.frame.data(),
                       static_cast<std::uint32_t>(arrival.frame.size()));
    const auto length = static_cast<std::uint16_t>(arrival.frame.size() - arrival.header_bytes);
    if (!machine_.is_bound(listener->second)) {
        machine_.faults().report("AppleTalk driver: the listener of socket " +
                                 std::to_string(arrival.socket) + " points at nothing (" +
                                 machine::far_text(listener->second) + ")");
        return;
    }
    pc::Registers& r = machine_.registers();
    // Saved once for both phases: the interrupted program must find its registers as they were,
    // whatever the listener leaves in them.
    const pc::Registers interrupted = r;
    const bool outer_call_back = in_call_back_; // set when nested in another call-back
    // First phase: with interrupts as the card's interrupt left them, disabled.
    r.ds = segment_;
    r.bx = FRAME_OFFSET;
    r.cx = length;
    in_call_back_ = true;
    machine_.disable_interrupts();
    const pc::Registers before_first = r;
    machine_.call_far(listener->second);
    // DS:BX, CX and ES:DX are its answer.
    check_kept("the listener of socket " + std::to_string(arrival.socket), before_first,
               CALL_BACK_KEPT & ~(machine::REG_DS | machine::REG_BX | machine::REG_CX |
                                  machine::REG_ES | machine::REG_DX));
    const pc::FarAddress buffer{r.ds, r.bx};
    const std::uint16_t room = r.cx;
    const pc::FarAddress second{r.es, r.dx};
    // With room 0 nothing is copied and no second phase follows, so the datagram is gone.
    if (room != 0) {
        // The smaller of the two: 100 bytes of data and room 64 copy 64, and the rest is lost.
        const std::uint16_t copied = length < room ? length : room;
        // A datagram may be delivered while a synchronous lookup waits inside serve, so the names
        // in force are kept and put back after the copy.
        const CallerBuffers outer = named_;
        name_caller_buffers(
            CallerBuffers::of_listener_answer(buffer, room, listener->second.segment));
        store_block_for_caller(named_, buffer, arrival.frame.data() + arrival.header_bytes, copied);
        named_ = outer;
        // Second phase: DS stays as the first phase returned it.
        r.ds = buffer.segment;
        machine_.enable_interrupts();
        if (machine_.is_bound(second)) {
            const pc::Registers before_second = r;
            machine_.call_far(second);
            check_kept("the listener's second phase of socket " + std::to_string(arrival.socket),
                       before_second, CALL_BACK_KEPT);
        } else {
            machine_.faults().report("AppleTalk driver: the listener's second phase of socket " +
                                     std::to_string(arrival.socket) + " points at nothing (" +
                                     machine::far_text(second) + ")");
        }
        machine_.disable_interrupts();
    }
    r = interrupted;
    in_call_back_ = outer_call_back;
}

pc::Return AtalkDriver::timer_hook() {
    // The chain first: the BIOS counts the tick and sends the end of interrupt, so that the
    // call-backs run with the timer free to tick on.
    machine_.call_as_interrupt(previous_timer_);
    deliver_due();
    return pc::Return::normal;
}

// Works until no entry is due and no datagram waits. Timers and completions go ahead of datagrams,
// because arrivals_ is looked at only when the scan finds nothing due.
void AtalkDriver::deliver_due() {
    if (in_call_back_ && !settings_.nested_call_backs)
        return; // one call-back at a time: the one running now is followed by the others
    for (;;) {
        // Scanned afresh on each pass, since a call-back may arm or cancel entries and time moves
        // on. The earliest goes first: at 1000, entries due at 900, 700 and 2000 give 700, then
        // 900, and leave 2000 waiting.
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due_cycles <= machine_.now() &&
                (due == timers_.end() || it->second.due_cycles < due->second.due_cycles))
                due = it;
        if (due == timers_.end()) {
            if (arrivals_.empty())
                return;
            // Taken off the queue before the listener runs, so that arrivals_ may change during
            // the call without touching this one.
            const Arrival arrival = std::move(arrivals_.front());
            arrivals_.pop_front();
            hand_over(arrival);
            continue;
        }
        // Copied out because the erase below destroys the entry that due points to.
        const pc::FarAddress block = due->second.block;
        timers_.erase(due); // released before the call: the routine may issue it again
        call_back(block);
    }
}

// Calls a block's completion routine with DS set to the block's segment; the other registers still
// hold what the interrupted program had in them.
void AtalkDriver::call_back(pc::FarAddress block) {
    // Read at delivery and not at issue, so the block must stay in place until its routine has
    // been called.
    const pc::FarAddress routine = far_at(machine_, block.plus(COMPLETION));
    if (routine.segment == 0 && routine.offset == 0)
        return; // no completion routine
    if (!machine_.is_bound(routine)) {
        machine_.faults().report("AppleTalk driver: the completion routine of block " +
                                 machine::far_text(block) + " points at nothing (" +
                                 machine::far_text(routine) + ")");
        return;
    }
    pc::Registers& r = machine_.registers();
    const pc::Registers interrupted = r;
    // Kept and put back instead of simply cleared: after a nested call-back, false would tell
    // deliver_due that none is running while the outer one still is.
    const bool outer_call_back = in_call_back_;
    r.ds = block.segment;
    in_call_back_ = true;
    machine_.enable_interrupts(); // a call-back may take seconds: the clock must tick on
    const pc::Registers before = r;
    machine_.call_far(routine);
    // AX may carry the routine's result.
    check_kept("the completion routine of block " + machine::far_text(block), before,
               CALL_BACK_KEPT);
    // deliver_due runs inside an interrupt handler, so interrupts are disabled again before it
    // looks for the next entry.
    machine_.disable_interrupts();
    r = interrupted;
    in_call_back_ = outer_call_back;
}

// Compares the registers in the kept mask with their values before the call and reports those that
// changed. It repairs nothing: hand_over and call_back restore the interrupted program's registers
// from their own copies.
void AtalkDriver::check_kept(const std::string& routine, const pc::Registers& before,
                             std::uint16_t kept) {
    const pc::Registers& after = machine_.registers();
    if (machine::same_registers(before, after, kept, 0))
        return;
    machine_.faults().report("AppleTalk driver: " + routine + " returned with " +
                             machine::changed_registers(before, after, kept, 0));
}

} // namespace atalk_card
