// Loaded into the program by the terminal tests (LD_PRELOAD): one call it
// makes is slowed, so that a test can send a signal while the program is
// inside a window of a few system calls that it could otherwise hit only by
// chance. KHAYYAM_SLOW_CALL names the call as CALL:N:WHEN: the Nth call of
// tcsetattr, of sigprocmask blocking signals (sigprocmask-block), or of
// tcgetattr, and whether the pause comes before or after the real call.
// When the pause begins, a byte is written to the descriptor
// KHAYYAM_SLOW_NOTIFY names, then it lasts KHAYYAM_SLOW_MS milliseconds.
// With KHAYYAM_SLOW_SIGNALS, the program's blocked and ignored signals as
// the system shows them (the SigBlk and SigIgn lines of /proc/self/status)
// are written to the descriptor it names as the program starts, and again
// as it ends by returning from main or calling exit.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct slowed_call {
    char name[32];
    int occurrence;
    bool before;
};

bool read_slowed_call(slowed_call& call)
{
    const char* text = std::getenv("KHAYYAM_SLOW_CALL");
    if (text == nullptr) {
        return false;
    }
    const char* first_colon = std::strchr(text, ':');
    if (first_colon == nullptr || first_colon - text >= static_cast<long>(sizeof call.name)) {
        return false;
    }
    std::memcpy(call.name, text, static_cast<std::size_t>(first_colon - text));
    call.name[first_colon - text] = '\0';
    char* rest = nullptr;
    call.occurrence = static_cast<int>(std::strtol(first_colon + 1, &rest, 10));
    call.before = std::strcmp(rest, ":before") == 0;
    return true;
}

// Whether this call, the `count`th of its name, is the one to slow.
bool is_slowed(const char* name, int count, bool before)
{
    slowed_call call{};
    return read_slowed_call(call) && std::strcmp(call.name, name) == 0 && call.occurrence == count &&
           call.before == before;
}

void pause_here()
{
    const char* notify = std::getenv("KHAYYAM_SLOW_NOTIFY");
    if (notify != nullptr) {
        const char byte = 'p';
        // A test that misses the byte fails by its own time limit.
        [[maybe_unused]] const ssize_t written = write(static_cast<int>(std::strtol(notify, nullptr, 10)), &byte, 1);
    }
    const char* length = std::getenv("KHAYYAM_SLOW_MS");
    const long ms = length != nullptr ? std::strtol(length, nullptr, 10) : 300;
    timespec pause{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

template <typename Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The real call, with the pause before or after it where this is the one
// slowed: the `count`th call of `name`.
template <typename Call>
int slowed(const char* name, int count, Call call)
{
    if (is_slowed(name, count, true)) {
        pause_here();
    }
    const int result = call();
    if (is_slowed(name, count, false)) {
        pause_here();
    }
    return result;
}

// Writes "WHEN SigBlk: ... SigIgn: ...\n" to the descriptor KHAYYAM_SLOW_SIGNALS names.
void report_signals(const char* when)
{
    const char* descriptor = std::getenv("KHAYYAM_SLOW_SIGNALS");
    if (descriptor == nullptr) {
        return;
    }
    char status[8192];
    const int file = open("/proc/self/status", O_RDONLY);
    const ssize_t size = file < 0 ? -1 : read(file, status, sizeof status - 1);
    if (file >= 0) {
        close(file);
    }
    status[size > 0 ? size : 0] = '\0';
    char report[256];
    std::size_t length = 0;
    const auto add = [&](const char* text, std::size_t count) {
        count = std::min(count, sizeof report - 1 - length);
        std::memcpy(report + length, text, count);
        length += count;
    };
    add(when, std::strlen(when));
    for (const char* field : {"SigBlk:", "SigIgn:"}) {
        const char* line = std::strstr(status, field);
        add(" ", 1);
        add(line != nullptr ? line : field, line != nullptr ? std::strcspn(line, "\n") : std::strlen(field));
    }
    add("\n", 1);
    [[maybe_unused]] const ssize_t written =
        write(static_cast<int>(std::strtol(descriptor, nullptr, 10)), report, length);
}

[[gnu::constructor]] void report_signals_at_start()
{
    report_signals("start");
}

[[gnu::destructor]] void report_signals_at_end()
{
    report_signals("end");
}

// Counted across signal handlers too; the program has one thread.
int tcsetattr_calls = 0;
int block_calls = 0;
int tcgetattr_calls = 0;

}  // namespace

// The C library declares these with names of its own.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int tcsetattr(int descriptor, int when, const termios* settings)
{
    static const auto real_tcsetattr = real<int (*)(int, int, const termios*)>("tcsetattr");
    return slowed("tcsetattr", ++tcsetattr_calls, [&] {
        return real_tcsetattr(descriptor, when, settings);
    });
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int tcgetattr(int descriptor, termios* settings)
{
    static const auto real_tcgetattr = real<int (*)(int, termios*)>("tcgetattr");
    return slowed("tcgetattr", ++tcgetattr_calls, [&] {
        return real_tcgetattr(descriptor, settings);
    });
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int sigprocmask(int how, const sigset_t* set, sigset_t* previous)
{
    static const auto real_sigprocmask = real<int (*)(int, const sigset_t*, sigset_t*)>("sigprocmask");
    const int count = how == SIG_BLOCK ? ++block_calls : 0;
    return slowed("sigprocmask-block", count, [&] {
        return real_sigprocmask(how, set, previous);
    });
}
