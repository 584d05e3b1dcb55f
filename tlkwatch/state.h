// TLKWATCH's memory. Its data segment holds every driver parameter block, the three packet
// blocks with their 586-byte buffers, the session with the mail center and the lookup's name
// and result, so that the driver, which is handed far pointers into it, reads and writes them
// where they lie. Two words and the driver call instruction sit in the code segment, because a
// routine entered from outside knows only its own code segment. The data segment ends in the
// program's own stack.
#pragma once

#include "pc/platform.h"
#include "resident/common_state.h"

#include <cstddef>
#include <cstdint>

namespace tlkwatch {

// --- the driver ------------------------------------------------------------------------------

constexpr std::uint8_t FIRST_DRIVER_VECTOR = 0x5C;
constexpr std::uint8_t END_DRIVER_VECTOR = 0x70; // searched up to, not including
inline constexpr char DRIVER_SIGNATURE[] = {'A', 'p', 'p', 'l', 'e', 'T', 'a', 'l', 'k'};
constexpr std::uint16_t DRIVER_SIGNATURE_BYTES = 9;
constexpr std::uint16_t SIGNATURE_DISTANCE = 16; // bytes before the entry

constexpr std::uint16_t ASYNC_FLAG = 0x8000;
constexpr std::uint16_t CMD_INITIALISE = 0x0001;
constexpr std::uint16_t CMD_NETWORK_INFO = 0x0003;
constexpr std::uint16_t CMD_CANCEL_TIMER = 0x0007;
constexpr std::uint16_t CMD_TIMER = 0x8005;
constexpr std::uint16_t CMD_OPEN_SOCKET = 0x0020;
constexpr std::uint16_t CMD_CLOSE_SOCKET = 0x0021;
constexpr std::uint16_t CMD_DDP_WRITE = 0x8022;
constexpr std::uint16_t CMD_NBP_LOOKUP = 0x0032;

// What command 3 answers when the driver did not process it, and before the network is up.
constexpr std::int16_t STATUS_UNPROCESSED = -1;
constexpr std::int16_t STATUS_NEEDS_INIT = -123;

constexpr std::uint16_t MAX_DDP_DATA = 586;
constexpr std::uint8_t CENTER_DDP_TYPE = 0xA8;
constexpr std::uint16_t RX_HEADER_BYTES = 18;
constexpr std::uint16_t LOOKUP_RESULT_BYTES = 100;
constexpr std::uint16_t ENTITY_BUFFER_BYTES = 100;
// NBP's limit on each part of a name.
constexpr std::uint16_t NBP_PART_MAX = 32;

// A far pointer as the driver reads it from a block: offset word, then segment word.
struct FarPointer {
    std::uint16_t offset;
    std::uint16_t segment;
};

// An AppleTalk address. The network number is kept in the byte order the driver delivers it
// (most significant byte first) and never converted, so it is only compared and copied.
struct AtAddress {
    std::uint8_t network[2];
    std::uint8_t node;
    std::uint8_t socket;
};

// The head every parameter block starts with.
struct BlockHead {
    std::uint16_t command;
    std::int16_t status;
    FarPointer completion;
};

// Command 3, network information.
struct InfoBlock {
    BlockHead head;
    std::uint8_t unused8[6];
    FarPointer buffer; // 14
    std::uint16_t buffer_bytes;
};

// Command 1, initialise.
struct InitBlock {
    BlockHead head;
    std::uint8_t unused8[2];
    std::uint8_t zero; // 10
    std::uint8_t unused11;
};

// Commands 0x20 and 0x21, open and close the DDP socket.
struct SocketBlock {
    BlockHead head;
    std::uint8_t unused8[4];
    std::uint8_t socket; // 12
    std::uint8_t unused13;
    FarPointer listener; // 14
};

// Command 0x8022, the asynchronous DDP write; also the receive record.
struct PacketBlock {
    BlockHead head;
    AtAddress destination; // 8
    std::uint8_t socket;   // 12: the source socket
    std::uint8_t ddp_type; // 13
    FarPointer buffer;     // 14
    std::uint16_t length;  // 18
    std::uint8_t checksum; // 20
    std::uint8_t unused21;
};

// Command 0x32 or 0x8032, the NBP lookup.
struct LookupBlock {
    BlockHead head;
    std::uint8_t unused8[4];
    std::uint16_t matches;       // 12
    FarPointer result;           // 14
    std::uint16_t result_bytes;  // 18
    std::uint8_t retry_interval; // 20
    std::uint8_t retry_count;    // 21
    FarPointer entity;           // 22
};

// Command 0x8005, the timer.
struct TimerBlock {
    BlockHead head;
    std::uint8_t unused8[4];
    std::uint16_t units; // 12
};

// Command 7, cancel the timer.
struct CancelBlock {
    BlockHead head;
    std::uint8_t unused8[6];
    FarPointer timer; // 14
};

static_assert(offsetof(InfoBlock, buffer) == 14 && offsetof(InfoBlock, buffer_bytes) == 18);
static_assert(offsetof(InitBlock, zero) == 10);
static_assert(offsetof(SocketBlock, socket) == 12 && offsetof(SocketBlock, listener) == 14);
static_assert(offsetof(PacketBlock, destination) == 8 && offsetof(PacketBlock, socket) == 12 &&
              offsetof(PacketBlock, ddp_type) == 13 && offsetof(PacketBlock, buffer) == 14 &&
              offsetof(PacketBlock, length) == 18 && offsetof(PacketBlock, checksum) == 20);
static_assert(offsetof(LookupBlock, matches) == 12 && offsetof(LookupBlock, result) == 14 &&
              offsetof(LookupBlock, result_bytes) == 18 &&
              offsetof(LookupBlock, retry_interval) == 20 &&
              offsetof(LookupBlock, retry_count) == 21 && offsetof(LookupBlock, entity) == 22);
static_assert(offsetof(TimerBlock, units) == 12 && offsetof(CancelBlock, timer) == 14);

// --- the mail center's packets ---------------------------------------------------------------

constexpr std::uint8_t MC_OPEN = 0;
constexpr std::uint8_t MC_OPEN_REPLY = 1;
constexpr std::uint8_t MC_PROBE = 2;
constexpr std::uint8_t MC_PROBE_REPLY = 3;
constexpr std::uint8_t MC_RESET = 4;
constexpr std::uint8_t MC_REQUEST = 5;
constexpr std::uint8_t MC_ACK = 6;
constexpr std::uint8_t MC_NEXT = 7;
constexpr std::uint8_t MC_NEXT_REPLY = 8;
constexpr std::uint8_t MC_FETCH = 9;
constexpr std::uint8_t MC_TEXT = 10;

constexpr std::uint16_t PROTOCOL_VERSION = 5;
constexpr std::uint16_t STATUS_INCOMPATIBLE = 2;

constexpr std::uint16_t REQ_BEGIN = 1;
constexpr std::uint16_t REQ_GET_MAIL = 12;
constexpr std::uint16_t REQ_QUERY_IDS = 13;
constexpr std::uint16_t REQ_GET_NOTICE = 14;

// Body offsets.
constexpr std::uint16_t TYPE_LOW_BYTE = 1;
constexpr std::uint16_t SESSION_OFFSET = 2;
constexpr std::uint16_t PEER_SESSION_OFFSET = 4;
constexpr std::uint16_t SEQUENCE_OFFSET = 6;
constexpr std::uint16_t OPEN_STATUS_OFFSET = 10;
constexpr std::uint16_t SUB_BODY_OFFSET = 14;
constexpr std::uint16_t NOTICE_TEXT_OFFSET = 14;
constexpr std::uint16_t MAIL_SENDER_OFFSET = 40;

constexpr std::uint16_t HEADER_BYTES = 10;
constexpr std::uint16_t RESET_BYTES = 6;
constexpr std::uint16_t FETCH_BYTES = 14;
constexpr std::uint16_t REQUEST_BYTES = 46;

// Longest composed text: "* * * " + 255 characters + " has sent you new mail * * *" + NUL.
constexpr std::uint16_t NOTICE_TEXT_BYTES = 290;

// The session's states; `text_kind` uses the values of ST_NOTICE and ST_MAIL.
constexpr std::uint16_t ST_STOPPED = 0;
constexpr std::uint16_t ST_START = 1;
constexpr std::uint16_t ST_RESET = 2;
constexpr std::uint16_t ST_OPENING = 3;
constexpr std::uint16_t ST_BEGIN = 4;
constexpr std::uint16_t ST_QUERY = 5;
constexpr std::uint16_t ST_NOTICE = 6;
constexpr std::uint16_t ST_MAIL = 7;
constexpr std::uint16_t ST_IDLE = 8;
constexpr std::uint16_t ST_RELOOKUP = 9;

// The values the packets carry, and the state of the session that carries them.
struct McSession {
    AtAddress server_address;
    std::uint16_t session_id;
    std::uint16_t peer_session_value;
    std::uint32_t sequence_counter;
    std::uint32_t timer_calls;
    std::uint32_t probe_value;
    std::uint32_t newest_mail_id;
    std::uint32_t newest_notice_id;
    std::uint32_t mailbox_id;
    std::int16_t fetch_word;
    char notice_text[NOTICE_TEXT_BYTES];

    std::uint16_t session_state;
    std::uint8_t baseline_taken;
    std::uint8_t mail_pending;
    std::uint16_t text_kind;
    std::uint8_t problem_report_armed;
    std::uint8_t link_problem_reported;
    std::uint16_t failure_status[4]; // ST_BEGIN, ST_QUERY, ST_NOTICE, ST_MAIL

    // The last text handed on, by session word and sequence: the same packet again (a
    // duplicate on the network, or the server repeating it) is not shown twice.
    std::uint8_t text_handled;
    std::uint16_t text_session;
    std::uint32_t text_sequence;
};

constexpr std::uint16_t TIMER_FIRST_UNITS = 2;
constexpr std::uint16_t TIMER_PERIOD = 180;

// --- the data segment ------------------------------------------------------------------------

struct TlkData {
    resident::CommonState common;

    InfoBlock info_block;
    InitBlock init_block;
    SocketBlock open_block;
    SocketBlock close_block;
    TimerBlock timer_block;
    CancelBlock cancel_block;
    LookupBlock lookup_block;
    PacketBlock tx_block;
    PacketBlock rx_block;
    PacketBlock probe_block;
    std::uint8_t tx_buffer[MAX_DDP_DATA];
    std::uint8_t rx_buffer[MAX_DDP_DATA];
    std::uint8_t probe_buffer[MAX_DDP_DATA];
    std::uint8_t rx_header[RX_HEADER_BYTES];

    std::uint8_t socket_number;
    std::uint8_t socket_closed;
    // The last close was answered 0: the driver has let socket_number go, and the number may
    // be another program's by now, so nothing is closed or sent from it again until an open
    // is answered 0. socket_closed cannot tell this, being set whatever a close answered.
    std::uint8_t socket_released;

    // Mail-center packets dropped because they did not come from the server's address:
    // LocalTalk carries no credentials, so the address is all there is to believe.
    std::uint32_t foreign_packets;

    McSession session;

    // The server lookup.
    std::uint32_t center_id;
    FarPointer zone_name; // the zone text in the launch block
    std::uint8_t entity_buffer[ENTITY_BUFFER_BYTES];
    std::uint8_t lookup_result[LOOKUP_RESULT_BYTES];
    std::uint8_t lookup_done;
    std::uint8_t lookup_failed;
    // The asynchronous lookup block is the driver's until its completion has been called.
    std::uint8_t lookup_outstanding;
};

constexpr std::uint16_t STACK_BYTES = 2048;
constexpr std::uint16_t round_to_paragraph(std::size_t bytes) {
    return static_cast<std::uint16_t>((bytes + 15) / 16 * 16);
}
constexpr std::uint16_t DATA_AREA_BYTES = round_to_paragraph(sizeof(TlkData)) + STACK_BYTES;

// What a freshly loaded data segment holds beyond zeros: no socket is open, a problem may be
// reported, the session starts in ST_START.
void init_tlk_data(TlkData& d, std::uint16_t data_segment);

inline TlkData& tlk_data(pc::Platform& p, std::uint16_t data_segment) {
    return *static_cast<TlkData*>(p.near_data(data_segment));
}

// The far address of an object in TLKWATCH's data segment, for the driver.
FarPointer far_pointer(pc::Platform& p, const TlkData& d, const void* object);
pc::FarAddress far_address(pc::Platform& p, const TlkData& d, const void* object);

// --- the code segment ------------------------------------------------------------------------

// The words a routine entered from outside finds through CS, and the driver call: one INT
// instruction whose number operand is the only copy of the driver's interrupt number.
struct CodeWords {
    std::uint16_t program_data_segment;
    std::uint16_t caller_data_segment;
    std::uint8_t driver_call[2]; // INT n
};
constexpr std::uint8_t INT_OPCODE = 0xCD;

// Where things lie in the code segment. Nothing sits at offset 0.
constexpr std::uint16_t CODE_WORDS_OFFSET = 0x0010;
constexpr std::uint16_t ENTRY_OFFSET = 0x0100;
constexpr std::uint16_t LISTENER_ENTRY_OFFSET = 0x0200;
constexpr std::uint16_t LISTENER_FINISH_OFFSET = 0x0240;
constexpr std::uint16_t ON_TIMER_OFFSET = 0x0280;
constexpr std::uint16_t RELOOKUP_COMPLETE_OFFSET = 0x02C0;
constexpr std::uint16_t IGNORE_BREAK_OFFSET = 0x0300;
constexpr std::uint16_t TLK_UNLOAD_OFFSET = 0x0340;
constexpr std::uint16_t CODE_BYTES = 0x0600;
static_assert(CODE_WORDS_OFFSET + sizeof(CodeWords) <= ENTRY_OFFSET);

inline CodeWords& code_words(pc::Platform& p) {
    auto* code = static_cast<unsigned char*>(p.near_data(p.registers().cs));
    return *reinterpret_cast<CodeWords*>(code + CODE_WORDS_OFFSET);
}

} // namespace tlkwatch
