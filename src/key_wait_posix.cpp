#include "console.h"
#include "key_press_rules.h"
#include "platform_io.h"
#include "terminal_settings_posix.h"
#include "write_loop.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <string_view>

namespace khayyam {

namespace {

namespace rules = key_press_rules;

// The terminal during the key wait. It changes only with every signal the
// key wait catches blocked, and its handlers block all of those while they
// run: the state and the terminal's settings always go together, and no
// handler can put the key settings back once the wait is over.
enum terminal_state : int {
    not_waiting,       // before and after the wait: the caller's settings
    in_key_mode,       // waiting: no echo, no line editing, no flow control, pastes bracketed
    without_key_mode,  // waiting, the terminal not ours: stopped, or in the background
};
volatile std::sig_atomic_t state = not_waiting;

// What the signal handlers need: written before they are installed.
termios saved_settings{};
termios key_settings{};
// The key settings as the terminal took them: what it shows while they are
// still the program's.
termios key_settings_as_set{};
// Whether key mode asks the terminal to bracket pastes.
bool bracketing = false;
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

// The terminal's paste mode, where key mode asks for it. A terminal that
// is gone, or does not take the bytes, leaves nothing to do.
void set_bracketing(std::string_view request)
{
    if (bracketing) {
        static_cast<void>(write_all(standard_output, request));
    }
}

// Whether the terminal still has the key settings. Others were set by
// someone else while the program was stopped (a shell after SIGSTOP, `stty`
// typed there): they are the caller's now.
bool has_key_settings()
{
    termios current{};
    return tcgetattr(STDIN_FILENO, &current) == 0 && terminal_settings::same(current, key_settings_as_set);
}

// The terminal's settings, where someone else set them while the program
// was stopped, taken as the caller's.
void take_callers_settings()
{
    termios current{};
    if (tcgetattr(STDIN_FILENO, &current) == 0 && !terminal_settings::same(current, key_settings_as_set)) {
        saved_settings = terminal_settings::callers_after(current, saved_settings);
        key_settings = terminal_settings::key_mode_of(saved_settings);
    }
}

// Gives the terminal back as the caller had it, where it is in key mode and
// the settings are still the program's.
void give_terminal_back(int when)
{
    if (state == in_key_mode) {
        if (has_key_settings()) {
            set_bracketing(rules::bracketing_off);
            set_terminal(saved_settings, when);
        }
        state = without_key_mode;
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
        take_callers_settings();
        set_terminal(key_settings, TCSANOW);
        if (tcgetattr(STDIN_FILENO, &key_settings_as_set) != 0) {
            key_settings_as_set = key_settings;
        }
        set_bracketing(rules::bracketing_on);
        state = in_key_mode;
    } else {
        state = without_key_mode;
    }
}

// Puts the terminal back before the signal ends the program the usual way,
// here, with the other signals still blocked.
extern "C" void restore_terminal_and_end(int signal_number)
{
    give_terminal_back(TCSANOW);
    set_action(signal_number, SIG_DFL);
    static_cast<void>(raise(signal_number));
    set_blocked(SIG_UNBLOCK, signal_number);
}

bool continue_pending()
{
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// Ctrl-Z: the shell gets the terminal back as it was, and the key wait goes
// on where it stopped once the program is continued. The stop is the one
// that came: the system discards a SIGTSTP where no shell could continue
// the program (its process group orphaned, as a session's leader under
// ssh -t), and the wait then simply goes on.
extern "C" void stop_with_terminal_restored(int signal_number)
{
    const int saved_errno = errno;
    give_terminal_back(TCSANOW);
    set_action(signal_number, SIG_DFL);
    static_cast<void>(raise(signal_number));
    set_blocked(SIG_UNBLOCK, signal_number);
    // Continued, or the stop discarded. The continue's own handler, held
    // back until this one returns, sets key mode again; after a discarded
    // stop, or where the caller ignores SIGCONT, nothing else will.
    set_blocked(SIG_BLOCK, signal_number);
    set_action(signal_number, stop_with_terminal_restored);
    if (state != not_waiting && !continue_pending()) {
        set_key_mode_if_owned();
    }
    errno = saved_errno;
}

// Continued: after a stop it could not catch (SIGSTOP, a debugger), the
// shell may have put its own settings back, the caller's from then on;
// after a shell's fg the terminal is the program's again; after bg it is
// not. The key settings again, where the terminal is the program's.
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
    // Whatever came after the key, or past the bounds, is discarded with it.
    give_terminal_back(TCSAFLUSH);
    state = not_waiting;
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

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

// Waits for the first byte of a key press, then takes the rest of it as the
// rules say, so that nothing of the key, or of a paste however large, is
// left for whoever reads the terminal next. Returns its first byte, or -1
// at the end of the input.
int read_key_press()
{
    // As much as the terminal holds at once, so that a paste is taken fast.
    std::array<unsigned char, 4096> bytes{};
    std::size_t count = read_some_input(bytes.data(), bytes.size());
    if (count == 0) {
        return -1;  // hung up or unreadable: there is no key to wait for
    }
    const int key = bytes[0];
    rules::key_press press = rules::begin_key_press(std::span(bytes.data(), count), now_ms());
    for (;;) {
        const long pause_start_ms = now_ms();
        if (!input_arrives_within(rules::allowed_pause_ms(press))) {
            break;
        }
        const long arrived_ms = now_ms();
        count = read_some_input(bytes.data(), bytes.size());
        if (count == 0 || !rules::goes_on(press, std::span(bytes.data(), count), pause_start_ms, arrived_ms)) {
            break;
        }
    }
    return key;
}

// Whether standard output shows on the terminal that standard input reads:
// only then is a request to that terminal seen where it is meant.
bool output_on_the_same_terminal()
{
    struct stat input {};
    struct stat output {};
    return isatty(STDOUT_FILENO) == 1 && fstat(STDIN_FILENO, &input) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
           input.st_rdev == output.st_rdev;
}

}  // namespace

int getch()
{
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
        return -1;  // not a terminal: nothing to wait for
    }
    key_settings = terminal_settings::key_mode_of(saved_settings);
    bracketing = rules::brackets_pastes(output_on_the_same_terminal(), std::getenv("TERM"));

    install_handlers();
    // Set at once: a key typed ahead during the output is there to be read.
    enter_key_mode();
    const int key = read_key_press();
    leave_key_mode();
    restore_handlers();
    return key;
}

}  // namespace khayyam
