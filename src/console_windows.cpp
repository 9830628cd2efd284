#include "console.h"

#include <conio.h>

#include <cstdio>

namespace khayyam {

bool write_standard_output(std::string_view text)
{
    // Through the C runtime, whose text mode turns each line feed into CR LF.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

int getch()
{
    const int key = _getch();
    // Arrow and function keys come as a prefix and a second code: take both,
    // so that the key press is read whole.
    if (key == 0 || key == 0xe0) {
        _getch();
    }
    return key;
}

}  // namespace khayyam
