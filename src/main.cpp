#include <iostream>

#include "console.h"
#include "dialogue.h"

int main()
{
    // Standard output is written by write_standard_output alone; standard
    // input is read through std::cin, whose own buffer needs no C stdio.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    return khayyam::run_dialogue(std::cin, khayyam::write_standard_output, std::cerr, khayyam::getch);
}
