#include "console.h"
#include "dialogue.h"

int main()
{
    return khayyam::run_dialogue(
        khayyam::read_standard_input, khayyam::write_standard_output, khayyam::write_standard_error, khayyam::getch);
}
