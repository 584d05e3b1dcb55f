// The INT 21h services as one table: each function DOS serves has one row, and everything
// the entry decides about a call before it is served (whether it touches InDOS, what it
// costs, whether it looks for Ctrl-C, who may call it while DOS is busy) comes from its
// row's kinds. The rows are in service_table.cpp.
#pragma once

#include <cstdint>

namespace dos {

class Dos;
struct DosCall;

enum class ServiceKind : std::uint8_t {
    none = 0,
    // DOS 3.x serves these before it touches InDOS or changes to its own stack, which is why
    // a resident program may call them at any moment to switch PSPs: they leave InDOS alone,
    // keep the caller's interrupt flag and are never a re-entry.
    quick = 0x01,
    // A handle call: name lookup, buffers, the redirector; it costs a file call's time.
    file_call = 0x02,
    // 00h..0Ch run on the stack DOS waits for keys on: not callable from the INT 28h DOS
    // issues in that wait, and BREAK=ON adds no Ctrl-C check to them.
    console_stack = 0x04,
    // Looks for Ctrl-C whatever BREAK says (the raw console functions do not).
    looks_for_break = 0x08,
    // May be called from an INT 24h handler, while the call that met the error is still in
    // the middle of its work.
    in_critical_error = 0x10,
};

constexpr ServiceKind operator|(ServiceKind a, ServiceKind b) {
    return static_cast<ServiceKind>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

struct Service {
    std::uint8_t function = 0;
    void (Dos::*handler)(DosCall&) = nullptr;
    ServiceKind kinds = ServiceKind::none;
    const char* name = "";

    constexpr bool is(ServiceKind kind) const {
        return (static_cast<std::uint8_t>(kinds) & static_cast<std::uint8_t>(kind)) != 0;
    }
};

} // namespace dos
