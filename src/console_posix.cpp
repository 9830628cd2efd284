#include "console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace khayyam {

namespace {

// What the signal handlers need: written before they are installed.
termios saved_settings{};
termios key_settings{};

constexpr std::array ending_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, ending_signals.size()> previous_ending_actions{};
struct sigaction previous_stop_action {};

void set_terminal(const termios& settings)
{
    while (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0 && errno == EINTR) {
    }
}

void set_action(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// Puts the terminal back before the signal ends the program the usual way.
extern "C" void restore_terminal_and_end(int signal_number)
{
    set_terminal(saved_settings);
    set_action(signal_number, SIG_DFL);
    // Blocked until this handler returns, then delivered with its default action.
    static_cast<void>(raise(signal_number));
}

// Ctrl-Z: the shell gets the terminal back as it was, and the key wait goes
// on where it stopped once the program is continued.
extern "C" void suspend_with_terminal_restored(int signal_number)
{
    const int saved_errno = errno;
    set_terminal(saved_settings);
    set_action(signal_number, SIG_DFL);
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, signal_number);
    static_cast<void>(raise(signal_number));
    sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
    // Continued.
    set_action(signal_number, suspend_with_terminal_restored);
    set_terminal(key_settings);
    errno = saved_errno;
}

void install_handlers()
{
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], nullptr, &previous_ending_actions[i]);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (previous_ending_actions[i].sa_handler != SIG_IGN) {
            set_action(ending_signals[i], restore_terminal_and_end);
        }
    }
    sigaction(SIGTSTP, nullptr, &previous_stop_action);
    if (previous_stop_action.sa_handler != SIG_IGN) {
        set_action(SIGTSTP, suspend_with_terminal_restored);
    }
}

void restore_handlers()
{
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], &previous_ending_actions[i], nullptr);
    }
    sigaction(SIGTSTP, &previous_stop_action, nullptr);
}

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

// Whether the bytes read so far can be a whole key press, or the terminal is
// still sending the rest of an escape sequence or of a UTF-8 character.
bool is_whole_key(const unsigned char* bytes, std::size_t length)
{
    constexpr unsigned char escape = 0x1b;
    const unsigned char first = bytes[0];
    if (first == escape) {
        if (length == 1) {
            return false;  // Escape by itself, or the start of a sequence
        }
        if (bytes[1] == '[') {
            for (std::size_t i = 2; i < length; ++i) {
                if (bytes[i] >= 0x40 && bytes[i] <= 0x7e) {
                    return true;  // the final byte of a control sequence
                }
            }
            return false;
        }
        return bytes[1] != 'O' || length >= 3;
    }
    std::size_t utf8_length = 1;
    if (first >= 0xf0 && first < 0xf8) {
        utf8_length = 4;
    } else if (first >= 0xe0 && first < 0xf0) {
        utf8_length = 3;
    } else if (first >= 0xc0 && first < 0xe0) {
        utf8_length = 2;
    }
    return length >= utf8_length;
}

// How long to wait for the rest of a key the terminal has begun to send.
constexpr int rest_of_key_timeout_ms = 50;

// Waits for the first byte of a key press, then takes every byte that comes
// with it, so that nothing of the key is left for whoever reads the terminal next.
int read_key_press()
{
    std::array<unsigned char, 64> chunk{};
    std::array<unsigned char, 8> key{};
    std::size_t key_length = 0;
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, chunk.data(), chunk.size());
        if (try_again(count, STDIN_FILENO, POLLIN)) {
            continue;
        }
        if (count <= 0) {
            // Hung up or unreadable: there is no key to wait for.
            return key_length == 0 ? -1 : key[0];
        }
        for (ssize_t i = 0; i < count && key_length < key.size(); ++i) {
            key[key_length++] = chunk[static_cast<std::size_t>(i)];
        }
        const bool whole = key_length == key.size() || is_whole_key(key.data(), key_length);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, whole ? 0 : rest_of_key_timeout_ms) <= 0 || (input.revents & POLLIN) == 0) {
            return key[0];
        }
    }
}

bool write_all(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(descriptor, text.data(), text.size());
        if (try_again(written, descriptor, POLLOUT)) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing would be tried for ever.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int read_standard_input()
{
    // What one read gave and has not been handed out yet.
    static std::array<unsigned char, 4096> input{};
    static std::size_t next = 0;
    static std::size_t end = 0;
    if (next == end) {
        ssize_t count = 0;
        do {
            count = read(STDIN_FILENO, input.data(), input.size());
        } while (try_again(count, STDIN_FILENO, POLLIN));
        if (count <= 0) {
            return -1;
        }
        next = 0;
        end = static_cast<std::size_t>(count);
    }
    return input[next++];
}

bool write_standard_output(std::string_view text)
{
    return write_all(STDOUT_FILENO, text);
}

bool write_standard_error(std::string_view text)
{
    return write_all(STDERR_FILENO, text);
}

int getch()
{
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
        return -1;  // not a terminal: nothing to wait for
    }
    key_settings = saved_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;

    install_handlers();
    set_terminal(key_settings);
    const int key = read_key_press();
    set_terminal(saved_settings);
    restore_handlers();
    return key;
}

}  // namespace khayyam
