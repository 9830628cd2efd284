#pragma once

namespace khayyam {

// Waits for one key press on the console keyboard, without echo and without
// waiting for Enter, and returns its first byte. Returns -1 at once when there
// is no keyboard to wait for (standard input is a file or a pipe).
int getch();

}  // namespace khayyam
