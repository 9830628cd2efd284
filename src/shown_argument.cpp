/*
 * Cuts an argument into UTF-8 characters, a malformed sequence falling apart into single bytes,
 * and adds each to the message as it is or as '?'.
 */
#include "shown_argument.h"

#include <cstddef>
#include <string_view>

namespace khayyam {

std::size_t character_length(std::string_view text)
{
    const auto byte = [text](std::size_t at) {
        return static_cast<unsigned char>(text[at]);
    };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    // The second byte's range is narrower after E0, ED, F0 and F4.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // C0 and C1 could begin only overlong forms, so they keep length 1, as do ASCII, stray
    // continuation bytes and F5 upwards.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    // The size is tested before byte(1) is read: E2 82 ending the text gives 1, then 82 alone
    // gives 1, so two '?'.
    if (length == 1 || text.size() < length || byte(1) < low || byte(1) > high) {
        return 1;
    }
    for (std::size_t at = 2; at < length; ++at) {
        if (byte(at) < 0x80 || byte(at) > 0xbf) {
            return 1;
        }
    }
    return length;
}

namespace {

// Whether a character (as character_length cuts it) may reach the terminal
// as it is.
bool is_printable(std::string_view character)
{
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) {
        return lead >= 0x20 && lead < 0x7f;
    }
    // U+0080 to U+009F are C2 80 to C2 9F, so no other lead needs its second byte checked.
    return lead != 0xc2 || static_cast<unsigned char>(character[1]) >= 0xa0;
}

}  // namespace

void add_shown(message_pieces& message, std::string_view argument)
{
    for (std::size_t at = 0; at < argument.size();) {
        const std::string_view rest{argument.data() + at, argument.size() - at};
        const std::string_view character{rest.data(), character_length(rest)};
        add_text(message, is_printable(character) ? character : "?");
        // Never 0, so the loop ends.
        at += character.size();
    }
}

}  // namespace khayyam
