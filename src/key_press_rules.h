#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// Where a key press at the closing key wait ends, decided from what a
// terminal gives: each read's bytes and the time it came, in milliseconds
// of a clock that only goes forward. No call of the system here, so that a
// test can play any timing it likes.
namespace khayyam::key_press_rules {

// How long the terminal may pause within one key: a key's bytes (an arrow,
// a mouse report, a UTF-8 character, Alt with a key) come together, even
// over a slow link, and so do a paste's at terminal speed.
inline constexpr long key_pause_ms = 50;

// A key held down repeats with no such pause: a key's few bytes at a time,
// each after a gap that input streaming in does not make. Such bytes still
// coming held_key_ms after the first end the key press.
inline constexpr long held_key_ms = 500;
inline constexpr std::size_t key_bytes_limit = 32;
inline constexpr long key_repeat_gap_ms = 15;

// Bytes that never pause, of any size, end it this long after the first.
inline constexpr long endless_input_ms = 5000;

// A paste the terminal brackets (its mode 2004) comes between these two.
inline constexpr std::string_view paste_start = "\x1b[200~";
inline constexpr std::string_view paste_end = "\x1b[201~";
inline constexpr std::string_view bracketing_on = "\x1b[?2004h";
inline constexpr std::string_view bracketing_off = "\x1b[?2004l";

// Within a bracketed paste the link may pause for as long as a round trip
// or two of a slow one takes (200 ms, and a segment at 64 kbit/s, 180 ms),
// with room for a lost segment sent again: a longer pause means the end
// marker is not coming.
inline constexpr long paste_pause_ms = 1000;
// A bracketed paste still coming this long after its start marker is cut
// there: a megabyte takes 131 s at 64 kbit/s.
inline constexpr long endless_paste_ms = 180000;

// How far a key press has got: what it began with, and since when the
// bounds count.
struct key_press {
    long started_ms = 0;            // its first byte, or the end of the paste before
    std::size_t start_matched = 0;  // bytes of paste_start it began with, or not_a_paste
    std::size_t end_matched = 0;    // within a paste: bytes of paste_end seen last
    bool in_paste = false;
};

// start_matched of a key press that did not begin with paste_start.
inline constexpr std::size_t not_a_paste = static_cast<std::size_t>(-1);

// The key press that the first read, at `arrived_ms`, begins.
key_press begin_key_press(std::span<const unsigned char> bytes, long arrived_ms);

// How long to wait for more of the key press after its last read: once
// this has passed with nothing, the key press has ended.
long allowed_pause_ms(const key_press& press);

// Takes a later read, which came at `arrived_ms` after a pause begun at
// `pause_start_ms`. Returns whether the key press goes on.
bool goes_on(key_press& press, std::span<const unsigned char> bytes, long pause_start_ms, long arrived_ms);

// Whether to ask the terminal to bracket pastes: only where standard input
// and output are the same terminal, which would then see the request, and
// it is not a dumb one (an editor's shell buffer), which would show it.
bool brackets_pastes(bool same_terminal, const char* terminal_type);

}  // namespace khayyam::key_press_rules
