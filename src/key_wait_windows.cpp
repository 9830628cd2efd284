#include "key_wait.h"

#include <conio.h>

namespace khayyam {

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
