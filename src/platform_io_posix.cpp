#include "platform_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "console.h"
#include "write_loop.h"

namespace khayyam {

namespace {

// Standard input and output may come from a parent as non-blocking (the
// flag belongs to the open file, shared with the parent, so it is not ours
// to clear): a read or write that would block waits until it can go on.
bool wait_until_ready(int descriptor, short events)
{
    pollfd ready{descriptor, events, 0};
    int count = 0;
    do {
        count = poll(&ready, 1, -1);
    } while (count < 0 && errno == EINTR);
    // Ready, or something happened that the next read or write tells of.
    return count > 0;
}

// Whether a read or write that gave `count` is to be tried again: a signal
// interrupted it, or it would have blocked and `descriptor` is ready now.
bool try_again(ssize_t count, int descriptor, short events)
{
    if (count >= 0) {
        return false;
    }
    if (errno == EINTR) {
        return true;
    }
    return (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_ready(descriptor, events);
}

}  // namespace

std::size_t read_some_input(unsigned char* bytes, std::size_t size)
{
    ssize_t count = 0;
    do {
        count = read(STDIN_FILENO, bytes, size);
    } while (try_again(count, STDIN_FILENO, POLLIN));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::size_t write_some(int descriptor, std::string_view text, int& error)
{
    ssize_t written = 0;
    do {
        written = write(descriptor, text.data(), text.size());
    } while (try_again(written, descriptor, POLLOUT));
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
