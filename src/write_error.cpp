#include "write_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace khayyam {

bool write_flushed(output_writer write_output, std::string_view text)
{
    errno = 0;
    return write_output(text);
}

int report_write_error(output_writer write_errors)
{
    // A writer that failed without an OS error still failed to write.
    const int reason = errno != 0 ? errno : EIO;
    constexpr std::string_view prefix = "khayyam-pascal: write error: ";
    std::array<char, 256> message{};
    const std::string_view why = std::string_view(std::strerror(reason)).substr(0, message.size() - prefix.size() - 1);
    char* end = std::copy(prefix.begin(), prefix.end(), message.begin());
    end = std::copy(why.begin(), why.end(), end);
    *end++ = '\n';
    // Nothing is left to tell should this fail too.
    static_cast<void>(write_errors({message.data(), static_cast<std::size_t>(end - message.data())}));
    return 1;
}

}  // namespace khayyam
