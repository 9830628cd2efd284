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

// The signals that end the program by default and that it can catch, but for
// the real-time ones: during the key wait they end it as ever, with the
// terminal given back first. Those of some systems only, then those of all.
constexpr std::array ending_signals{
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};

// By signal number: the action before the key wait, and whether the key wait replaced it.
std::array<struct sigaction, NSIG> previous_actions{};
std::array<bool, NSIG> replaced_actions{};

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

// `handler` for the key wait, but for a signal the caller chose to ignore
// (nohup, a background job), which stays ignored.
void catch_signal(int signal_number, void (*handler)(int))
{
    const auto index = static_cast<std::size_t>(signal_number);
    replaced_actions[index] = sigaction(signal_number, nullptr, &previous_actions[index]) == 0 &&
                              previous_actions[index].sa_handler != SIG_IGN;
    if (replaced_actions[index]) {
        set_action(signal_number, handler);
    }
}

void install_handlers()
{
    for (const int signal_number : ending_signals) {
        catch_signal(signal_number, restore_terminal_and_end);
    }
#ifdef SIGRTMIN
    // Numbered only at run time.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        catch_signal(signal_number, restore_terminal_and_end);
    }
#endif
    catch_signal(SIGTSTP, suspend_with_terminal_restored);
}

void restore_handlers()
{
    for (std::size_t i = 0; i < replaced_actions.size(); ++i) {
        if (replaced_actions[i]) {
            sigaction(static_cast<int>(i), &previous_actions[i], nullptr);
            replaced_actions[i] = false;
        }
    }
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

// For the end of a key that is not there yet: the terminal is still sending it.
constexpr std::size_t more_to_come = 0;

// A key of a known length: its end once that many bytes are there.
std::size_t fixed_end(std::size_t length, std::size_t end)
{
    return end <= length ? end : more_to_come;
}

// A character at `start`: one byte, or a UTF-8 character with as many bytes
// as its lead byte says. A byte that cannot continue it ends it early.
std::size_t character_end(const unsigned char* bytes, std::size_t length, std::size_t start)
{
    const unsigned char lead = bytes[start];
    std::size_t size = 1;
    if (lead >= 0xf0 && lead < 0xf8) {
        size = 4;
    } else if (lead >= 0xe0 && lead < 0xf0) {
        size = 3;
    } else if (lead >= 0xc0 && lead < 0xe0) {
        size = 2;
    }
    for (std::size_t i = start + 1; i < start + size; ++i) {
        if (i == length) {
            return more_to_come;
        }
        if ((bytes[i] & 0xc0) != 0x80) {
            return i;
        }
    }
    return start + size;
}

// The parameter and intermediate bytes of a control sequence from `first`
// on, and its final byte. A byte that belongs to no sequence ends it early.
std::size_t final_byte_end(const unsigned char* bytes, std::size_t length, std::size_t first)
{
    for (std::size_t i = first; i < length; ++i) {
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7e) {
            return i + 1;
        }
        if (bytes[i] < 0x20 || bytes[i] > 0x3f) {
            return i;
        }
    }
    return more_to_come;
}

// A key that begins with the Escape at `start`: Escape by itself, a control
// sequence (ESC [), a keypad or function key (ESC O), or Alt with a character.
std::size_t escape_key_end(const unsigned char* bytes, std::size_t length, std::size_t start)
{
    const std::size_t next = start + 1;
    if (next == length) {
        return more_to_come;
    }
    if (bytes[next] == '[') {
        const std::size_t first = next + 1;
        if (first < length && bytes[first] == 'M') {
            return fixed_end(length, first + 4);  // X10 mouse report: button, column and row follow
        }
        if (first < length && bytes[first] == '[') {
            return fixed_end(length, first + 2);  // F1 to F5 of the Linux console
        }
        return final_byte_end(bytes, length, first);
    }
    if (bytes[next] == 'O') {
        return final_byte_end(bytes, length, next + 1);
    }
    return character_end(bytes, length, next);
}

// The end of the key that begins at `start`, or more_to_come.
std::size_t key_end(const unsigned char* bytes, std::size_t length, std::size_t start)
{
    constexpr unsigned char escape = 0x1b;
    if (bytes[start] != escape) {
        return character_end(bytes, length, start);
    }
    if (start + 1 < length && bytes[start + 1] == escape) {
        return escape_key_end(bytes, length, start + 1);  // Alt with a key that begins with Escape
    }
    return escape_key_end(bytes, length, start);
}

// Where the whole keys from `start` on end: where a key begins that the
// terminal is still sending, or at `length`.
std::size_t whole_keys_end(const unsigned char* bytes, std::size_t length, std::size_t start)
{
    while (start < length) {
        const std::size_t end = key_end(bytes, length, start);
        if (end == more_to_come) {
            break;
        }
        start = end;
    }
    return start;
}

// How long to wait for the rest of a key the terminal has begun to send.
constexpr int rest_of_key_timeout_ms = 50;

// No key press is this long: past it, what is still in the input is
// discarded and the wait ends.
constexpr std::size_t key_press_limit = 256;

// Whether input comes within `timeout_ms`; with 0, whether it is there now.
bool input_arrives_within(int timeout_ms)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, timeout_ms) > 0 && (input.revents & POLLIN) != 0;
}

// Waits for the first byte of a key press, then takes every byte that comes
// with it, and the rest of a key that has begun to come, so that nothing of
// the key is left for whoever reads the terminal next.
int read_key_press()
{
    std::array<unsigned char, key_press_limit> bytes{};
    std::size_t length = 0;
    std::size_t keys_end = 0;  // of the whole keys among the bytes read
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, &bytes[length], bytes.size() - length);
        if (try_again(count, STDIN_FILENO, POLLIN)) {
            continue;
        }
        if (count <= 0) {
            // Hung up or unreadable: there is no key to wait for.
            return length == 0 ? -1 : bytes[0];
        }
        length += static_cast<std::size_t>(count);
        keys_end = whole_keys_end(bytes.data(), length, keys_end);
        if (length == bytes.size()) {
            tcflush(STDIN_FILENO, TCIFLUSH);
            return bytes[0];
        }
        if (!input_arrives_within(keys_end == length ? 0 : rest_of_key_timeout_ms)) {
            return bytes[0];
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
