/*
 * Gathers text in a fixed buffer that is written out as it overflows, so write_rest must follow
 * the last add_text.
 */
#include "message_pieces.h"

#include <string_view>

namespace khayyam {

void add_text(message_pieces& message, std::string_view text)
{
    for (const char c : text) {
        // Checked before storing: 256 characters stay gathered until a 257th comes.
        if (message.length == message.piece.size()) {
            static_cast<void>(message.write({message.piece.data(), message.length}));
            message.length = 0;
        }
        message.piece[message.length++] = c;
    }
}

void write_rest(message_pieces& message)
{
    // Called even when nothing is gathered, then with an empty text.
    static_cast<void>(message.write({message.piece.data(), message.length}));
    message.length = 0;
}

}  // namespace khayyam
