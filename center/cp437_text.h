// Names and texts reach the store as UTF-8 and are kept in the files as code page 437, the
// character set the watchers write straight into text memory, one byte a character.
//
// Stored: printable ASCII (U+0020..U+007E) as itself, and every character that the upper half
// of code page 437 draws (0x80..0xFF: accented letters, Greek, box drawing, symbols, the
// no-break space) as its code.
// Refused, with a message naming the character and its position:
//   - control characters U+0000..U+001F and U+007F: a NUL would end the text early in the
//     watchers, and the others are not text a person means to send;
//   - the symbols code page 437 draws for those control codes (such as U+263A or U+2302):
//     storing them would mean storing the control codes themselves;
//   - everything else, and input that is not well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace center {

// The code page 437 bytes of `utf8`, at most `max_chars` of them. `what` names the field in
// the message of the CenterError (ErrorKind::bad_input) thrown when the text cannot be stored.
std::string encode_cp437(std::string_view utf8, std::string_view what, std::size_t max_chars);

// Code page 437 bytes as UTF-8 for a person to read.
std::string cp437_for_display(std::string_view cp437);

} // namespace center
