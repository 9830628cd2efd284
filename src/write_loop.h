#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform_io.h"

// The write loop both consoles share. Each platform's file includes it and
// defines the writers of console.h with it, so that its write_some, in the
// same unit, is inlined: a line costs one call across units, the writer's.
namespace khayyam {

// The same numbers on every system the program runs on.
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Writes all of `text` to `descriptor`. Returns 0, or why it could not (an
// errno value).
inline int write_all(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        int error = 0;
        const std::size_t written = write_some(descriptor, text, error);
        if (written == 0) {
            // A write that takes nothing would be tried for ever.
            return error != 0 ? error : EIO;
        }
        text.remove_prefix(written);
    }
    return 0;
}

}  // namespace khayyam
