#include "console.h"

#include <conio.h>
// The console and file calls, without the rest of the Windows headers.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "console_windows_rules.h"

namespace khayyam {

static_assert(windows_rules::file_type_char == FILE_TYPE_CHAR);

namespace {

// Whether _getch has a code ready, so that reading it does not wait.
bool key_code_ready()
{
    return _kbhit() != 0;
}

bool is_console_lead_byte(unsigned char code)
{
    return IsDBCSLeadByteEx(GetConsoleCP(), code) != 0;
}

}  // namespace

int getch()
{
    // _getch reads the console's keyboard whatever standard input is: wait
    // only when standard input is that keyboard, as the POSIX build waits
    // only on a terminal.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!windows_rules::is_console_keyboard(GetFileType(input), GetConsoleMode(input, &mode) != 0)) {
        return -1;
    }
    return windows_rules::read_key(_getch, key_code_ready, is_console_lead_byte);
}

}  // namespace khayyam
