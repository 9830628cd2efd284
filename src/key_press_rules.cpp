#include "key_press_rules.h"

#include <cstring>

namespace khayyam::key_press_rules {

namespace {

// The bytes of a marker that, once seen, make a pause within it one of the
// link's: with fewer, ESC is the Escape key and ESC [ Alt with [, each a
// key press whole.
constexpr std::size_t start_marker_begun = 3;

// The end marker's first byte appears in it only there, so a byte that does
// not continue a match starts a new one or none.
std::size_t next_end_match(std::size_t matched, unsigned char byte)
{
    if (byte == static_cast<unsigned char>(paste_end[matched])) {
        return matched + 1;
    }
    return byte == static_cast<unsigned char>(paste_end[0]) ? 1 : 0;
}

void take_byte(key_press& press, unsigned char byte, long arrived_ms)
{
    if (press.in_paste) {
        press.end_matched = next_end_match(press.end_matched, byte);
        if (press.end_matched == paste_end.size()) {
            // What follows is a key press of its own, which may be a paste too.
            press = key_press{arrived_ms, 0, 0, false};
        }
    } else if (press.start_matched != not_a_paste) {
        const bool continues = byte == static_cast<unsigned char>(paste_start[press.start_matched]);
        press.start_matched = continues ? press.start_matched + 1 : not_a_paste;
        if (press.start_matched == paste_start.size()) {
            press.in_paste = true;
            press.end_matched = 0;
        }
    }
}

void take_bytes(key_press& press, std::span<const unsigned char> bytes, long arrived_ms)
{
    for (const unsigned char byte : bytes) {
        take_byte(press, byte, arrived_ms);
    }
}

}  // namespace

key_press begin_key_press(std::span<const unsigned char> bytes, long arrived_ms)
{
    key_press press{arrived_ms, 0, 0, false};
    take_bytes(press, bytes, arrived_ms);
    return press;
}

long allowed_pause_ms(const key_press& press)
{
    const bool within_start_marker = press.start_matched != not_a_paste && press.start_matched >= start_marker_begun;
    return press.in_paste || within_start_marker ? paste_pause_ms : key_pause_ms;
}

bool goes_on(key_press& press, std::span<const unsigned char> bytes, long pause_start_ms, long arrived_ms)
{
    take_bytes(press, bytes, arrived_ms);
    const long taken_ms = arrived_ms - press.started_ms;
    if (press.in_paste) {
        return taken_ms < endless_paste_ms;
    }
    const bool key_repeat = arrived_ms - pause_start_ms >= key_repeat_gap_ms && bytes.size() <= key_bytes_limit;
    return taken_ms < endless_input_ms && !(key_repeat && taken_ms >= held_key_ms);
}

bool brackets_pastes(bool same_terminal, const char* terminal_type)
{
    return same_terminal && terminal_type != nullptr && *terminal_type != '\0' &&
           std::strcmp(terminal_type, "dumb") != 0;
}

}  // namespace khayyam::key_press_rules
