#include <iostream>

#include "dialogue.h"
#include "key_wait.h"

int main()
{
    // The dialogue flushes standard output itself at every line end and
    // before every read; C stdio is not used.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    return khayyam::run_dialogue(std::cin, std::cout, std::cerr, khayyam::getch);
}
