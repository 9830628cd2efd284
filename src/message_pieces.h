#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "console.h"

namespace khayyam {

// A message gathered for one writer and handed to it in pieces of 256 bytes,
// so that a message of any length costs no more memory.
struct message_pieces {
    output_writer write;
    std::array<char, 256> piece{};
    std::size_t length = 0;
};

// Adds `text` to the message as it is.
void add_text(message_pieces& message, std::string_view text);

// Writes the rest of the message. A message is told once: nothing is left
// to tell should a write of it fail.
void write_rest(message_pieces& message);

}  // namespace khayyam
