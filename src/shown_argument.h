#pragma once

#include <cstddef>
#include <string_view>

#include "message_pieces.h"

namespace khayyam {

// The length of the character that `text` (not empty) begins with: its
// UTF-8 sequence when well formed (no overlong form, surrogate or code point
// past U+10FFFF), else 1, the byte alone.
std::size_t character_length(std::string_view text);

// Adds `argument` with every character that is not printable shown as one
// '?': the C0 controls, DEL, the C1 controls (U+0080 to U+009F, which a
// terminal may take for the start of a control sequence) and each byte of no
// well-formed character. So shown, an argument stays on one line and sends
// the terminal no control.
void add_shown(message_pieces& message, std::string_view argument);

}  // namespace khayyam
