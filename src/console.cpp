#include "console.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "platform_io.h"

namespace khayyam {

namespace {

// What one read of standard input gave and has not been handed out yet.
struct input_buffer {
    std::array<unsigned char, 4096> bytes{};
    std::size_t next = 0;
    std::size_t end = 0;
};
input_buffer unread_input;

}  // namespace

int read_standard_input()
{
    input_buffer& input = unread_input;
    if (input.next == input.end) {
        const std::size_t count = read_some_input(input.bytes.data(), input.bytes.size());
        // At the end nothing is left over, for a later read to hand out.
        input.next = 0;
        input.end = count;
        if (count == 0) {
            return -1;
        }
    }
    return input.bytes[input.next++];
}

void forget_standard_input()
{
    unread_input.next = 0;
    unread_input.end = 0;
}

}  // namespace khayyam
