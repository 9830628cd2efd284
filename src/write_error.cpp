#include "write_error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace khayyam {

int report_write_error(output_writer write_errors, int reason)
{
    constexpr std::string_view prefix = "khayyam-pascal: write error: ";
    std::array<char, 256> message{};
    // Cut to fit by hand: substr could throw, which would bring in the C++
    // runtime library wherever the compiler does not see that it cannot.
    const std::string_view reason_text = std::strerror(reason);
    const std::string_view why{reason_text.data(), std::min(reason_text.size(), message.size() - prefix.size() - 1)};
    char* end = std::copy(prefix.begin(), prefix.end(), message.begin());
    end = std::copy(why.begin(), why.end(), end);
    *end++ = '\n';
    // Nothing is left to tell should this fail too.
    static_cast<void>(write_errors({message.data(), static_cast<std::size_t>(end - message.data())}));
    return 1;
}

}  // namespace khayyam
