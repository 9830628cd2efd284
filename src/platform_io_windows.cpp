#include "platform_io.h"

#include <io.h>
// The error codes, without the rest of the Windows headers.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "console.h"
#include "console_windows_rules.h"
#include "write_loop.h"

namespace khayyam {

static_assert(windows_rules::error_broken_pipe == ERROR_BROKEN_PIPE);
static_assert(windows_rules::error_no_data == ERROR_NO_DATA);
static_assert(windows_rules::error_pipe_not_connected == ERROR_PIPE_NOT_CONNECTED);

// Through the C runtime, whose text mode turns each CR LF read into a line
// feed, and ends the input at Ctrl-Z.
std::size_t read_some_input(unsigned char* bytes, std::size_t size)
{
    const int count = _read(0, bytes, static_cast<unsigned>(size));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// The C runtime's text mode turns each line feed written into CR LF, and
// keeps the Windows error of a failed write beside the errno it stands for.
std::size_t write_some(int descriptor, std::string_view text, int& error)
{
    const unsigned size = text.size() < INT_MAX ? static_cast<unsigned>(text.size()) : INT_MAX;
    _doserrno = 0;
    const int written = _write(descriptor, text.data(), size);
    if (written < 0 && windows_rules::is_reader_gone(_doserrno)) {
        // As SIGPIPE ends the POSIX build: the reader took what it wanted,
        // and there is no one left to tell.
        std::_Exit(windows_rules::reader_gone_status);
    }
    error = written < 0 ? errno : 0;
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

int write_standard_output(std::string_view text)
{
    return write_all(standard_output, text);
}

int write_standard_error(std::string_view text)
{
    return write_all(standard_error, text);
}

}  // namespace khayyam
