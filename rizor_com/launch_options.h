// RIZOR's command line: what to do, and the launch block to start a watcher with.
//
//   RIZOR [options] PROGRAM    starts PROGRAM (SHRWATCH.COM, TLKWATCH.COM) with a launch block
//   RIZOR /U                   unloads the resident copy started last
//
// Options, each /X:VALUE (numbers decimal or 0x-hex): /P: the 23-character mailbox path,
// /F: flags (default 6), /M: and /N: the seen mail and notice ids, /Z: the zone (up to 32
// characters), /C: and /I: the center and mailbox ids (up to 8 hex digits), /W: the fetch word, /L:
// the launch marker (default 1), and /B:OFFSET=HEX bytes at a PSP offset 0x80..0xFF, written over
// the fields (to hand a watcher a block the fields cannot make).
#pragma once

#include "resident/launch_fields.h"

#include <cstdint>

namespace rizor {

constexpr std::uint16_t PATH_BYTES = 80;

struct LaunchOptions {
    bool unload = false;
    char program[PATH_BYTES] = {};
    resident::LaunchFields fields;
    // What DOS puts at the child's PSP 0x80..0xFF: the fields, then the /B: bytes over them.
    std::uint8_t block[resident::LAUNCH_BLOCK_BYTES] = {};
    // /? asks for the usage, which is printed instead of doing anything.
    bool usage = false;
    // Set when the command line could not be read: what was wrong, and the word it was wrong
    // in (empty when the line as a whole was wrong).
    const char* error = nullptr;
    char error_word[PATH_BYTES] = {};
};

// The usage that /? prints, lines ended by CR LF.
extern const char USAGE[];

// Reads the command tail (length byte, then the text) of RIZOR's own PSP.
void read_options(const std::uint8_t* tail, LaunchOptions& options);

} // namespace rizor
