// The POSIX console, with the read buffer and write loop both consoles
// share, through pipes put in place of its standard descriptors, with the
// system's read, write and poll wrapped (the link passes --wrap) so that a
// call can be made to come back short, interrupted, empty or failed, or to
// find nothing to read or no room to write, as the system may make it.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "console.h"

namespace {

// What the next call of read or write on the descriptor under test does
// instead of the plain call, or the next poll of it for wait_interrupted;
// once none is left, the plain call.
struct fake_step {
    enum { interrupted, partial, nothing, fails, would_block, wait_interrupted } kind;
    std::size_t bytes = 0;  // for partial: at most this many
    int error = 0;          // for fails
};
int faked_descriptor = -1;
std::vector<fake_step> fake_steps;

// After would_block, as a non-blocking descriptor: every read or write fails
// with EAGAIN until a poll waits for it to become ready. Each call that comes
// before such a wait is counted; at a great many the descriptor is ready, so
// that a program that never waits ends all the same.
bool blocked = false;
int tries_while_blocked = 0;

bool tried_while_blocked()
{
    if (blocked && ++tries_while_blocked >= 1000) {
        blocked = false;
    }
    return blocked;
}

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the names the linker's --wrap gives
extern "C" ssize_t __real_read(int descriptor, void* data, std::size_t size);
extern "C" ssize_t __real_write(int descriptor, const void* data, std::size_t size);
extern "C" int __real_poll(pollfd* descriptors, nfds_t count, int timeout_ms);

namespace {

template <typename Call>
ssize_t faked(int descriptor, std::size_t size, Call&& plain_call)
{
    if (descriptor == faked_descriptor && tried_while_blocked()) {
        errno = EAGAIN;
        return -1;
    }
    if (descriptor != faked_descriptor || fake_steps.empty() ||
        fake_steps.front().kind == fake_step::wait_interrupted) {
        return plain_call(size);
    }
    const fake_step step = fake_steps.front();
    fake_steps.erase(fake_steps.begin());
    switch (step.kind) {
    case fake_step::interrupted:
        errno = EINTR;
        return -1;
    case fake_step::partial:
        return plain_call(std::min(size, step.bytes));
    case fake_step::nothing:
        return 0;
    case fake_step::would_block:
        blocked = true;
        errno = EAGAIN;
        return -1;
    case fake_step::fails:
    case fake_step::wait_interrupted:
        break;
    }
    errno = step.error;
    return -1;
}

}  // namespace

extern "C" ssize_t __wrap_read(int descriptor, void* data, std::size_t size)
{
    return faked(descriptor, size, [&](std::size_t n) {
        return __real_read(descriptor, data, n);
    });
}

extern "C" ssize_t __wrap_write(int descriptor, const void* data, std::size_t size)
{
    return faked(descriptor, size, [&](std::size_t n) {
        return __real_write(descriptor, data, n);
    });
}

// A wait for the descriptor under test: interrupted for wait_interrupted;
// after would_block, the end of the block when it waits for what the
// descriptor is blocked on (input for standard input, room for an output),
// for any time but none. A wait for anything else would never end: it finds
// nothing ready.
extern "C" int __wrap_poll(pollfd* descriptors, nfds_t count, int timeout_ms)
{
    if (count != 1 || descriptors[0].fd != faked_descriptor) {
        return __real_poll(descriptors, count, timeout_ms);
    }
    if (!fake_steps.empty() && fake_steps.front().kind == fake_step::wait_interrupted) {
        fake_steps.erase(fake_steps.begin());
        errno = EINTR;
        return -1;
    }
    const short awaited = faked_descriptor == STDIN_FILENO ? POLLIN : POLLOUT;
    if (blocked && (descriptors[0].events & awaited) != 0 && timeout_ms != 0) {
        blocked = false;
    }
    if (tried_while_blocked()) {
        descriptors[0].revents = 0;
        return 0;
    }
    return __real_poll(descriptors, count, timeout_ms);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

// One standard descriptor replaced by one end of a pipe for a test.
class ReplacedDescriptor {
  public:
    explicit ReplacedDescriptor(int descriptor) : descriptor_(descriptor)
    {
        static_cast<void>(std::fflush(nullptr));
        EXPECT_EQ(pipe(ends_), 0);
        saved_ = dup(descriptor);
        EXPECT_GE(dup2(descriptor == STDIN_FILENO ? ends_[0] : ends_[1], descriptor), 0);
        faked_descriptor = descriptor;
        tries_while_blocked = 0;
        // A test before may have left part of its input unread.
        khayyam::forget_standard_input();
    }
    ReplacedDescriptor(const ReplacedDescriptor&) = delete;
    ReplacedDescriptor& operator=(const ReplacedDescriptor&) = delete;
    ~ReplacedDescriptor()
    {
        restore();
        close(ends_[0]);
    }

    // For standard input: what it will read, then its end.
    void feed(std::string_view text)
    {
        EXPECT_EQ(__real_write(ends_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(ends_[1]);
        ends_[1] = -1;
    }

    // For an output: the descriptor put back, then all that was written to it.
    std::string written()
    {
        restore();
        std::string text;
        char chunk[4096];
        for (ssize_t count = 0; (count = __real_read(ends_[0], chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<std::size_t>(count));
        }
        return text;
    }

    // For standard input: the descriptor put back, then what was left unread.
    std::string unread() { return written(); }

  private:
    void restore()
    {
        faked_descriptor = -1;
        fake_steps.clear();
        blocked = false;
        if (saved_ >= 0) {
            dup2(saved_, descriptor_);
            close(saved_);
            saved_ = -1;
        }
        if (ends_[1] >= 0) {
            close(ends_[1]);
            ends_[1] = -1;
        }
    }

    int descriptor_;
    int ends_[2]{-1, -1};
    int saved_ = -1;
};

std::string some_text(std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += static_cast<char>(i * 7 % 256);
    }
    return text;
}

struct write_case {
    const char* name;
    std::vector<fake_step> steps;
    bool succeeds;
    int error;              // when it fails
    std::size_t bytes_out;  // how much reaches the output
};

constexpr std::size_t text_size = 3000;

std::vector<write_case> write_cases()
{
    return {
        {"short_writes_are_continued", {{fake_step::partial, 1}, {fake_step::partial, 7}, {fake_step::partial, 1000}},
            true, 0, text_size},
        {"interrupted_writes_are_tried_again",
            {{fake_step::interrupted}, {fake_step::partial, 3}, {fake_step::interrupted}, {fake_step::interrupted}},
            true, 0, text_size},
        {"a_write_that_takes_nothing_fails", {{fake_step::nothing}}, false, EIO, 0},
        {"an_error_after_a_short_write_fails",
            {{fake_step::partial, 5}, {fake_step::interrupted}, {fake_step::fails, 0, EFBIG}}, false, EFBIG, 5},
        {"an_error_fails_with_its_reason", {{fake_step::fails, 0, EPIPE}}, false, EPIPE, 0},
        {"a_full_output_is_waited_for",
            {{fake_step::would_block}, {fake_step::partial, 100}, {fake_step::would_block}, {fake_step::would_block}},
            true, 0, text_size},
        {"an_interrupted_wait_is_waited_again",
            {{fake_step::would_block}, {fake_step::wait_interrupted}, {fake_step::wait_interrupted},
                {fake_step::partial, 10}, {fake_step::would_block}, {fake_step::wait_interrupted}},
            true, 0, text_size},
    };
}

// Standard output and standard error write alike.
struct output {
    const char* name;
    int descriptor;
    int (*write)(std::string_view text);
};
const output outputs[] = {
    {"standard_output", STDOUT_FILENO, khayyam::write_standard_output},
    {"standard_error", STDERR_FILENO, khayyam::write_standard_error},
};

void PrintTo(const write_case& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const output& o, std::ostream* out)
{
    *out << o.name;
}

class ConsoleWrite : public testing::TestWithParam<std::tuple<write_case, output>> {};

TEST_P(ConsoleWrite, WritesAllOrFailsWithTheReason)
{
    const auto& [c, out] = GetParam();
    const std::string text = some_text(text_size);
    ReplacedDescriptor replaced(out.descriptor);
    fake_steps.assign(c.steps.begin(), c.steps.end());
    // The reason is the writer's answer, whatever errno holds.
    errno = ENOTTY;
    const int error = out.write(text);
    const bool every_step_taken = fake_steps.empty();
    // Checked once the output is put back: a failure's message written
    // before would go into the pipe under test.
    const std::string written = replaced.written();
    EXPECT_TRUE(every_step_taken);
    EXPECT_EQ(error, c.succeeds ? 0 : c.error);
    EXPECT_EQ(written, text.substr(0, c.bytes_out));
    EXPECT_EQ(tries_while_blocked, 0) << "written again before the output had room";
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleWrite,
    testing::Combine(testing::ValuesIn(write_cases()), testing::ValuesIn(outputs)),
    [](const testing::TestParamInfo<std::tuple<write_case, output>>& info) {
        return std::string(std::get<0>(info.param).name) + "_to_" + std::get<1>(info.param).name;
    });

std::vector<int> read_all_of_standard_input()
{
    std::vector<int> bytes;
    // Bounded, should the end never come.
    for (int byte = 0; (byte = khayyam::read_standard_input()) != -1 && bytes.size() < (1U << 16);) {
        bytes.push_back(byte);
    }
    return bytes;
}

struct read_case {
    const char* name;
    std::vector<fake_step> steps;
    std::size_t size;  // of the input, a few of the buffer's 4096 bytes
};

void PrintTo(const read_case& c, std::ostream* out)
{
    *out << c.name;
}

class ConsoleRead : public testing::TestWithParam<read_case> {};

TEST_P(ConsoleRead, HandsOutEveryByteInOrder)
{
    const read_case& c = GetParam();
    const std::string text = some_text(c.size);
    ReplacedDescriptor replaced(STDIN_FILENO);
    replaced.feed(text);
    fake_steps.assign(c.steps.begin(), c.steps.end());
    std::vector<int> expected;
    for (const char byte : text) {
        expected.push_back(static_cast<unsigned char>(byte));
    }
    EXPECT_EQ(read_all_of_standard_input(), expected);
    EXPECT_TRUE(fake_steps.empty());
    EXPECT_EQ(tries_while_blocked, 0) << "read again before there was input";
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleRead,
    testing::Values(read_case{"through_short_and_interrupted_reads",
                        {{fake_step::interrupted}, {fake_step::partial, 1}, {fake_step::interrupted},
                            {fake_step::partial, 300}, {fake_step::interrupted}},
                        2 * 4096 + 100},
        // Input that is not there yet, as from a non-blocking pipe whose
        // writer keeps its end open: waited for, through interrupted waits.
        read_case{"waiting_for_input_that_is_not_there_yet",
            {{fake_step::would_block}, {fake_step::wait_interrupted}, {fake_step::partial, 3}, {fake_step::would_block},
                {fake_step::wait_interrupted}, {fake_step::wait_interrupted}, {fake_step::would_block}},
            5000}),
    [](const testing::TestParamInfo<read_case>& info) {
        return std::string(info.param.name);
    });

// What one input left unread is never handed out from the next.
TEST(ConsoleRead, AnotherInputStartsAfresh)
{
    {
        ReplacedDescriptor replaced(STDIN_FILENO);
        replaced.feed("ab");
        EXPECT_EQ(khayyam::read_standard_input(), 'a');
    }
    ReplacedDescriptor replaced(STDIN_FILENO);
    replaced.feed("xy");
    EXPECT_EQ(read_all_of_standard_input(), (std::vector<int>{'x', 'y'}));
}

TEST(ConsoleRead, AnErrorIsTheEnd)
{
    ReplacedDescriptor replaced(STDIN_FILENO);
    replaced.feed("5\n");
    fake_steps = {{fake_step::fails, 0, EIO}};
    EXPECT_EQ(khayyam::read_standard_input(), -1);
    EXPECT_EQ(replaced.unread(), "5\n");
}

// Standard input that is no terminal has no key to wait for: none is read
// from it, however much it holds.
TEST(ConsoleKeyWait, ReturnsAtOnceWhenStandardInputIsAPipe)
{
    ReplacedDescriptor replaced(STDIN_FILENO);
    replaced.feed("q\n");
    EXPECT_EQ(khayyam::getch(), -1);
    EXPECT_EQ(replaced.unread(), "q\n");
}

}  // namespace
