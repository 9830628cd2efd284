#include <iostream>

#include "dialogue.h"
#include "key_wait.h"

int main()
{
    // The dialogue flushes at every line end itself; C stdio is not used.
    std::ios::sync_with_stdio(false);
    return khayyam::run_dialogue(std::cin, std::cout, std::cerr, khayyam::getch);
}
