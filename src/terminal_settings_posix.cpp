/*
 * Derives key mode from the caller's settings and, after a stop, works back from the current ones
 * to the caller's. Both directions share the two masks below, so a flag added to a mask is both
 * cleared and given back.
 */
#include "terminal_settings_posix.h"

#include <algorithm>

namespace khayyam::terminal_settings {

namespace {

constexpr tcflag_t key_local_flags = ICANON | ECHO;
constexpr tcflag_t key_input_flags = IXON;

// The flags of `current` among `flags`, but those that still stand as key
// mode set them, which take the caller's value again.
tcflag_t undo_key_flags(tcflag_t current, tcflag_t key, tcflag_t callers, tcflag_t flags)
{
    // A bit is 1 where current and key agree: ECHO still off takes the caller's value, ECHO turned
    // on since stays on.
    const tcflag_t still_key_mode = ~(current ^ key) & flags;
    return (current & ~still_key_mode) | (callers & still_key_mode);
}

}  // namespace

termios key_mode_of(const termios& callers)
{
    termios key = callers;
    key.c_lflag &= ~key_local_flags;
    key.c_iflag &= ~key_input_flags;
    // A read blocks, with no timeout, until one byte arrives.
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;
    return key;
}

bool same(const termios& first, const termios& second)
{
    // Member by member, as padding bytes could differ.
    return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag && first.c_cflag == second.c_cflag &&
           first.c_lflag == second.c_lflag && std::equal(first.c_cc, first.c_cc + NCCS, second.c_cc) &&
           cfgetispeed(&first) == cfgetispeed(&second) && cfgetospeed(&first) == cfgetospeed(&second);
}

termios callers_after(const termios& current, const termios& callers)
{
    const termios key = key_mode_of(callers);
    termios result = current;
    result.c_lflag = undo_key_flags(current.c_lflag, key.c_lflag, callers.c_lflag, key_local_flags);
    result.c_iflag = undo_key_flags(current.c_iflag, key.c_iflag, callers.c_iflag, key_input_flags);
    // POSIX lets these slots double as VEOF and VEOL, so each is judged alone.
    for (const int index : {VMIN, VTIME}) {
        if (current.c_cc[index] == key.c_cc[index]) {
            result.c_cc[index] = callers.c_cc[index];
        }
    }
    return result;
}

}  // namespace khayyam::terminal_settings
