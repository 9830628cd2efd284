#pragma once

#include <termios.h>

// The terminal settings of the key wait, computed from others: no call of
// the system here, so that a test can give it any settings.
namespace khayyam::terminal_settings {

// Key mode: the caller's settings with no echo, no line editing and no flow
// control (Ctrl-S and Ctrl-Q are keys like any other), a read taking what
// one byte or more brings.
termios key_mode_of(const termios& callers);

// Whether two settings are the same, as a terminal tells them.
bool same(const termios& first, const termios& second);

// The caller's settings, once someone has set the terminal to `current`
// while the program was stopped: `current`, but for what key mode changed
// and still stands as key mode set it, which is as the caller had it. Under
// a shell that puts its own settings back, that is theirs; under one that
// leaves the terminal in key mode (dash after SIGSTOP), `stty intr ^X`
// typed there changes only the interrupt key of the caller's.
termios callers_after(const termios& current, const termios& callers);

}  // namespace khayyam::terminal_settings
