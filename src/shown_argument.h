#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "console.h"

namespace khayyam {

// The length of the character that `text` (not empty) begins with: its
// UTF-8 sequence when well formed (no overlong form, surrogate or code point
// past U+10FFFF), else 1, the byte alone.
std::size_t character_length(std::string_view text);

// A message gathered for one writer and handed to it in pieces of 256 bytes,
// so that an argument of any length shown in it costs no more memory.
struct message_pieces {
    output_writer write;
    std::array<char, 256> piece{};
    std::size_t length = 0;
};

// Adds `text` to the message as it is.
void add_text(message_pieces& message, std::string_view text);

// Adds `argument` with every character that is not printable shown as one
// '?': the C0 controls, DEL, the C1 controls (U+0080 to U+009F, which a
// terminal may take for the start of a control sequence) and each byte of no
// well-formed character. So shown, an argument stays on one line and sends
// the terminal no control.
void add_shown(message_pieces& message, std::string_view argument);

// Writes the rest of the message. A message is told once: nothing is left
// to tell should a write of it fail.
void write_rest(message_pieces& message);

}  // namespace khayyam
