#include "key_wait.h"

#include <conio.h>

namespace khayyam {

int getch()
{
    return _getch();
}

}  // namespace khayyam
