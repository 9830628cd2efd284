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
    not_waiting,       // before and after the wait: the caller's settings
    in_key_mode,       // waiting: no echo, no line editing, no flow control
    without_key_mode,  // waiting, the terminal not ours: stopped, or in the background
};
volatile std::sig_atomic_t state = not_waiting;

// What the signal handlers need: written before they are installed.
termios saved_settings{};
termios key_settings{};
sigset_t caught_signals{};
// The caught signals and SIGTTOU, blocked whenever the terminal is set. A
// job in the background that sets it (an ending signal's handler after
// SIGSTOP, as a shell's kill sends it) would otherwise be stopped there by
// SIGTTOU, the signal that ends it held back, for good.
sigset_t terminal_mask{};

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
    action.sa_mask = terminal_mask;
    sigaction(signal_number, &action, nullptr);
}

void set_blocked(int how, int signal_number)
{
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(how, &just_this, nullptr);
}

// Whether the program may use the terminal as its own: it is in the
// foreground job, or the terminal is not the one that controls it.
bool owns_terminal()
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == getpgrp();
}

// The key settings, where the terminal is the program's; in the background
// it is the shell's, and a read there stops the program (SIGTTIN) until a
// shell's fg gets here again or a kill ends it.
void set_key_mode_if_owned()
{
    if (owns_terminal()) {
        set_terminal(key_settings, TCSANOW);
        state = in_key_mode;
    } else {
        state = without_key_mode;
    }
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
    if (state == in_key_mode) {
        set_terminal(saved_settings, TCSANOW);
        state = without_key_mode;
    }
    set_action(signal_number, SIG_DFL);
    static_cast<void>(raise(signal_number));
    set_blocked(SIG_UNBLOCK, signal_number);
    // Continued, or the stop discarded.
    set_blocked(SIG_BLOCK, signal_number);
    set_action(signal_number, stop_with_terminal_restored);
    if (state != not_waiting) {
        set_key_mode_if_owned();
    }
    errno = saved_errno;
}

// Continued: after a stop it could not catch (SIGSTOP, a debugger), the
// shell may have put its own settings back; after a shell's fg the
// terminal is the program's again; after bg it is not. The key settings
// again, where the terminal is the program's.
extern "C" void set_key_settings_again(int /*signal_number*/)
{
    const int saved_errno = errno;
    if (state != not_waiting) {
        set_key_mode_if_owned();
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
    terminal_mask = caught_signals;
    sigaddset(&terminal_mask, SIGTTOU);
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

// The terminal's settings and state change together, out of reach of the handlers.
void enter_key_mode()
{
    sigset_t previous_mask;
    sigprocmask(SIG_BLOCK, &terminal_mask, &previous_mask);
    set_key_mode_if_owned();
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

void leave_key_mode()
{
    sigset_t previous_mask;
    sigprocmask(SIG_BLOCK, &terminal_mask, &previous_mask);
    if (state == in_key_mode) {
        // Whatever came after the key, or past the bounds, is discarded with it.
        set_terminal(saved_settings, TCSAFLUSH);
    }
    state = not_waiting;
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

// How long the terminal may pause within one key, in milliseconds: a key's
// bytes (an arrow, a mouse report, a UTF-8 character, Alt with a key) come
// together, even over a slow link, and so do a paste's.
constexpr long key_pause_ms = 50;

// A key held down repeats with no such pause: a key's few bytes at a time,
// each after a gap that input streaming in (a paste) does not make. Such
// bytes still coming held_key_ms after the first end the wait.
constexpr long held_key_ms = 500;
constexpr std::size_t key_bytes_limit = 32;
constexpr long key_repeat_gap_ms = 15;

// Bytes that never pause, of any size, end the wait this long after the first.
constexpr long endless_input_ms = 5000;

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
// within key_pause_ms of the one before, so that nothing of the key, or of a
// paste however large, is left for whoever reads the terminal next. Returns
// its first byte, or -1 at the end of the input.
int read_key_press()
{
    // As much as the terminal holds at once, so that a paste is taken fast.
    std::array<unsigned char, 4096> bytes{};
    if (read_some_input(bytes.data(), bytes.size()) == 0) {
        return -1;  // hung up or unreadable: there is no key to wait for
    }
    const int key = bytes[0];
    const long first_byte_ms = now_ms();
    for (;;) {
        const long pause_start_ms = now_ms();
        if (!input_arrives_within(key_pause_ms)) {
            break;
        }
        const long arrived_ms = now_ms();
        const std::size_t count = read_some_input(bytes.data(), bytes.size());
        const long taken_ms = arrived_ms - first_byte_ms;
        const bool key_repeat = arrived_ms - pause_start_ms >= key_repeat_gap_ms && count <= key_bytes_limit;
        if (count == 0 || taken_ms >= endless_input_ms || (key_repeat && taken_ms >= held_key_ms)) {
            break;
        }
    }
    return key;
}

}  // namespace

int getch()
{
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
        return -1;  // not a terminal: nothing to wait for
    }
    key_settings = saved_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Ctrl-S and Ctrl-Q are keys like any other, not the terminal's.
    key_settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;

    install_handlers();
    // Set at once: a key typed ahead during the output is there to be read.
    enter_key_mode();
    const int key = read_key_press();
    leave_key_mode();
    restore_handlers();
    return key;
}

}  // namespace khayyam
