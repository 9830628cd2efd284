#include <gtest/gtest.h>

#include "terminal_settings_posix.h"

#include <termios.h>

#include <string>
#include <vector>

namespace {

namespace settings = khayyam::terminal_settings;

constexpr cc_t control_x = 0x18;

// A user's settings, as a shell leaves them for a program: line editing,
// echo, flow control, signals from the keyboard, and a read's wait set to
// values a program restoring defaults would not give back.
termios users_settings()
{
    termios user{};
    user.c_iflag = ICRNL | IXON | IUTF8;
    user.c_oflag = OPOST | ONLCR;
    user.c_cflag = CS8 | CREAD;
    user.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    user.c_cc[VINTR] = 0x03;
    user.c_cc[VSUSP] = 0x1a;
    user.c_cc[VMIN] = 3;
    user.c_cc[VTIME] = 7;
    cfsetispeed(&user, B38400);
    cfsetospeed(&user, B38400);
    return user;
}

// Key mode as documented: no echo, no line editing, no flow control, one byte a read at once; all else the user's.
termios key_mode_by_hand(termios settings)
{
    settings.c_lflag = ISIG | ECHOE | ECHOK | IEXTEN;
    settings.c_iflag = ICRNL | IUTF8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

TEST(TerminalSettings, KeyModeChangesOnlyWhatItNeeds)
{
    const termios user = users_settings();
    EXPECT_TRUE(settings::same(settings::key_mode_of(user), key_mode_by_hand(user)));
}

TEST(TerminalSettings, SameTellsEachField)
{
    const termios user = users_settings();
    EXPECT_TRUE(settings::same(user, users_settings()));
    termios other = user;
    other.c_cc[VINTR] = control_x;
    EXPECT_FALSE(settings::same(user, other)) << "a control character";
    other = user;
    other.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    EXPECT_FALSE(settings::same(user, other)) << "an output flag";
    other = user;
    other.c_cflag |= PARENB;
    EXPECT_FALSE(settings::same(user, other)) << "a control flag";
    other = user;
    cfsetospeed(&other, B9600);
    EXPECT_FALSE(settings::same(user, other)) << "a speed";
}

struct changed_case {
    std::string what;
    termios current;   // the terminal once continued
    termios expected;  // the caller's settings then
};

std::vector<changed_case> changed_cases()
{
    const termios user = users_settings();
    termios user_with_control_x = user;
    user_with_control_x.c_cc[VINTR] = control_x;
    termios key_mode_with_control_x = key_mode_by_hand(user);
    key_mode_with_control_x.c_cc[VINTR] = control_x;
    termios key_mode_with_echo = key_mode_by_hand(user);
    key_mode_with_echo.c_lflag |= ECHO;
    termios user_with_echo = user;  // the user turned on what key mode turned off: it stays on
    termios key_mode_reading_five = key_mode_by_hand(user);
    key_mode_reading_five.c_cc[VMIN] = 5;
    termios user_reading_five = user;
    user_reading_five.c_cc[VMIN] = 5;
    termios shell_without_flow_control = user;
    shell_without_flow_control.c_iflag &= ~static_cast<tcflag_t>(IXON);
    shell_without_flow_control.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    termios callers_without_flow_control = shell_without_flow_control;
    callers_without_flow_control.c_iflag |= IXON;
    callers_without_flow_control.c_lflag |= ECHO;
    return {
        {"the shell's own put back", user, user},
        {"the shell's own with stty intr ^X", user_with_control_x, user_with_control_x},
        {"key mode left, stty intr ^X typed (dash after SIGSTOP)", key_mode_with_control_x, user_with_control_x},
        {"key mode left, stty echo typed", key_mode_with_echo, user_with_echo},
        {"key mode left, stty min 5 typed", key_mode_reading_five, user_reading_five},
        // Where it cannot tell a change from key mode, the caller's value stands.
        {"the shell's with flow control and echo off", shell_without_flow_control, callers_without_flow_control},
    };
}

TEST(TerminalSettings, ChangedWhileStoppedTakenButKeyMode)
{
    const termios user = users_settings();
    for (const auto& row : changed_cases()) {
        EXPECT_TRUE(settings::same(settings::callers_after(row.current, user), row.expected)) << row.what;
    }
}

TEST(TerminalSettings, CallerWithoutEchoKeepsItOff)
{
    termios quiet = users_settings();
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    EXPECT_TRUE(settings::same(settings::callers_after(settings::key_mode_of(quiet), quiet), quiet));
}

}  // namespace
