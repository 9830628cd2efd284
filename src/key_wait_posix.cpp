#include "console.h"
#include "platform_io.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace khayyam {

namespace {

// The terminal during the key wait. It changes only with every signal the
// key wait catches blocked, and its handlers block all of those while they
// run: the state and the terminal's settings always go together, and no
// handler can put the key settings back once the wait is over.
enum terminal_state : int {
    not_in_key_mode,  // before and after the wait: the caller's settings
    in_key_mode,      // waiting: no echo, no line editing
    stopped,          // the caller's settings given back while the program is stopped
};
volatile std::sig_atomic_t state = not_in_key_mode;

// What the signal handlers need: written before they are installed.
termios saved_settings{};
termios key_settings{};
sigset_t caught_signals{};

// The signals that end the program by default and that it can catch, but for
// the real-time ones: during the key wait they end it as ever, with the
// terminal given back first. Those of some systems only, then those of all.
// The C library keeps some for itself (glibc: 32 and 33), which no program
// can catch.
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

void set_terminal(const termios& settings, int when)
{
    while (tcsetattr(STDIN_FILENO, when, &settings) != 0 && errno == EINTR) {
    }
}

void set_action(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = caught_signals;
    sigaction(signal_number, &action, nullptr);
}

void set_blocked(int how, int signal_number)
{
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(how, &just_this, nullptr);
}

// Puts the terminal back before the signal ends the program the usual way,
// here, with the other signals still blocked.
extern "C" void restore_terminal_and_end(int signal_number)
{
    if (state == in_key_mode) {
        set_terminal(saved_settings, TCSANOW);
    }
    set_action(signal_number, SIG_DFL);
    static_cast<void>(raise(signal_number));
    set_blocked(SIG_UNBLOCK, signal_number);
}

// Ctrl-Z: the shell gets the terminal back as it was, and the key wait goes
// on where it stopped once the program is continued. The stop is the one
// that came: the system discards a SIGTSTP where no shell could continue
// the program (its process group orphaned, as a session's leader under
// ssh -t), and the wait then simply goes on.
extern "C" void stop_with_terminal_restored(int signal_number)
{
    const int saved_errno = errno;
    const bool waiting = state == in_key_mode;
    if (waiting) {
        set_terminal(saved_settings, TCSANOW);
        state = stopped;
    }
    set_action(signal_number, SIG_DFL);
    static_cast<void>(raise(signal_number));
    set_blocked(SIG_UNBLOCK, signal_number);
    // Continued.
    set_blocked(SIG_BLOCK, signal_number);
    set_action(signal_number, stop_with_terminal_restored);
    if (waiting) {
        state = in_key_mode;
        set_terminal(key_settings, TCSANOW);
    }
    errno = saved_errno;
}

// Continued after a stop it could not catch (SIGSTOP, a debugger), while the
// shell may have put its own settings back: the key settings again.
extern "C" void set_key_settings_again(int /*signal_number*/)
{
    const int saved_errno = errno;
    if (state == in_key_mode) {
        set_terminal(key_settings, TCSANOW);
    }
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

// Every signal the key wait catches, and what it does with it.
template <typename Each>
void for_each_caught_signal(Each&& each)
{
    for (const int signal_number : ending_signals) {
        each(signal_number, restore_terminal_and_end);
    }
#ifdef SIGRTMIN
    // Numbered only at run time.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        each(signal_number, restore_terminal_and_end);
    }
#endif
    each(SIGTSTP, stop_with_terminal_restored);
    each(SIGCONT, set_key_settings_again);
}

void install_handlers()
{
    sigemptyset(&caught_signals);
    for_each_caught_signal([](int signal_number, void (*)(int)) {
        sigaddset(&caught_signals, signal_number);
    });
    for_each_caught_signal(catch_signal);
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

// The terminal's settings and state changed together, out of reach of the handlers.
void change_terminal(const termios& settings, int when, terminal_state new_state)
{
    sigset_t previous_mask;
    sigprocmask(SIG_BLOCK, &caught_signals, &previous_mask);
    set_terminal(settings, when);
    state = new_state;
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

// How long the terminal may pause within one key, in milliseconds: a key's
// bytes (an arrow, a mouse report, a UTF-8 character, Alt with a key) come
// together, even over a slow link.
constexpr long key_pause_ms = 50;

// No key press is this long: past it the wait ends.
constexpr std::size_t key_press_limit = 256;

long now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long ns_per_ms = 1000000;
    return now.tv_sec * 1000 + now.tv_nsec / ns_per_ms;
}

// Whether input comes within `pause_ms`. Interrupted (a stop and a
// continue), the wait goes on with the time left; when none is left, what
// is there by then counts.
bool input_arrives_within(long pause_ms)
{
    const long deadline = now_ms() + pause_ms;
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int count = poll(&input, 1, static_cast<int>(std::max(deadline - now_ms(), 0L)));
        if (count >= 0 || errno != EINTR) {
            // Ready, or hung up: the next read tells which.
            return count > 0;
        }
    }
}

// Waits for the first byte of a key press, then takes every byte that comes
// within key_pause_ms of the one before, so that nothing of the key is left for
// whoever reads the terminal next. Returns its first byte, or -1 at the end
// of the input.
int read_key_press()
{
    std::array<unsigned char, key_press_limit> bytes{};
    std::size_t length = 0;
    for (;;) {
        const std::size_t count = read_some_input(&bytes[length], bytes.size() - length);
        if (count == 0) {
            // Hung up or unreadable: there is no key to wait for.
            return length == 0 ? -1 : bytes[0];
        }
        length += count;
        if (length == bytes.size() || !input_arrives_within(key_pause_ms)) {
            return bytes[0];
        }
    }
}

}  // namespace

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
    // Set at once: a key typed ahead during the output is there to be read.
    change_terminal(key_settings, TCSANOW, in_key_mode);
    const int key = read_key_press();
    // Whatever came after the key, or past the bound, is discarded with it.
    change_terminal(saved_settings, TCSAFLUSH, not_in_key_mode);
    restore_handlers();
    return key;
}

}  // namespace khayyam
