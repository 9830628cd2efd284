#include <gtest/gtest.h>

#include "key_press_rules.h"

#include <cctype>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace rules = khayyam::key_press_rules;

// One read of the terminal: when it came, in simulated milliseconds, and
// what it gave.
struct timed_read {
    long at_ms;
    std::string bytes;
};

// Where the key wait ended: how many of the reads it took (the last one may
// be the one that ended it) and when it ended.
struct outcome {
    std::size_t reads_taken;
    long ended_ms;
    bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const outcome& result)
{
    return out << result.reads_taken << " reads, ended at " << result.ended_ms << " ms";
}

std::span<const unsigned char> bytes_of(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The key wait played in simulated time, as the program plays it in real
// time: after each read it waits for the next for the allowed pause, which
// begins as the read is taken, and a read that comes by then goes to the
// rules. A read that comes at the very end of the pause is too late.
outcome play(const std::vector<timed_read>& reads)
{
    rules::key_press press = rules::begin_key_press(bytes_of(reads.front().bytes), reads.front().at_ms);
    long last_ms = reads.front().at_ms;
    for (std::size_t i = 1; i < reads.size(); ++i) {
        const long allowed_ms = rules::allowed_pause_ms(press);
        if (reads[i].at_ms - last_ms >= allowed_ms) {
            return {i, last_ms + allowed_ms};
        }
        if (!rules::goes_on(press, bytes_of(reads[i].bytes), last_ms, reads[i].at_ms)) {
            return {i + 1, reads[i].at_ms};
        }
        last_ms = reads[i].at_ms;
    }
    return {reads.size(), last_ms + rules::allowed_pause_ms(press)};
}

// Reads of `bytes` every `gap_ms` from `from_ms` up to `to_ms`, both included.
std::vector<timed_read> every(long from_ms, long gap_ms, long to_ms, const std::string& bytes)
{
    std::vector<timed_read> reads;
    for (long at_ms = from_ms; at_ms <= to_ms; at_ms += gap_ms) {
        reads.push_back({at_ms, bytes});
    }
    return reads;
}

std::vector<timed_read> joined(std::vector<timed_read> first, const std::vector<timed_read>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// As xterm documents bracketed paste: the terminal's bytes, not the program's.
constexpr std::string_view start_marker = "\x1b[200~";
constexpr std::string_view end_marker = "\x1b[201~";

struct rules_case {
    const char* name;
    std::vector<timed_read> reads;
    outcome expected;
};

void PrintTo(const rules_case& row, std::ostream* out)
{
    *out << row.name;
}

// A case's name as GoogleTest takes it: its words' letters and digits, each
// word capitalised.
std::string test_name(const testing::TestParamInfo<rules_case>& info)
{
    std::string name;
    bool word_start = true;
    for (const char c : std::string(info.param.name)) {
        const bool letter_or_digit = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (letter_or_digit) {
            name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        }
        word_start = !letter_or_digit;
    }
    return name;
}

class KeyPressRules : public testing::TestWithParam<rules_case> {};

TEST_P(KeyPressRules, EndsWhereTheRulesSay)
{
    EXPECT_EQ(play(GetParam().reads), GetParam().expected);
}

// The bounds as documented: 50 ms of quiet; a held key (at most 32 bytes a
// read, 15 ms or more after the last) cut 500 ms after its first byte;
// anything cut 5 s after it.
std::vector<rules_case> timing_cases()
{
    return {
        {"a key alone: ends 50 ms after it", {{0, "q"}}, {1, 50}},
        {"its next byte 49 ms later: taken", {{0, "\x1b"}, {49, "[A"}}, {2, 99}},
        {"its next byte 50 ms later: left", {{0, "\x1b"}, {50, "[A"}}, {1, 50}},
        {"quiet counted from the last read, not the first", {{0, "a"}, {40, "b"}, {80, "c"}}, {3, 130}},
        {"a held key repeating every 15 ms: cut at the first repeat from 500 ms", every(0, 15, 800, "k"), {35, 510}},
        {"bytes 14 ms apart for 800 ms: no held key, taken whole", every(0, 14, 800, "k"), {58, 848}},
        {"a held key's last repeat at 499 ms: taken whole", joined(every(0, 20, 480, "k"), {{499, "k"}}), {26, 549}},
        {"a held key's repeat at 500 ms: cut there", joined(every(0, 20, 480, "k"), {{500, "k"}}), {26, 500}},
        {"32 bytes a read every 20 ms: a held key, cut at 500 ms", every(0, 20, 800, std::string(32, 'k')), {26, 500}},
        {"33 bytes a read every 20 ms: no held key, taken whole", every(0, 20, 800, std::string(33, 'k')), {41, 850}},
        {"a held key counted from its first byte, not its first repeat", joined({{0, "k"}}, every(40, 20, 800, "k")),
            {25, 500}},
        {"input that never pauses, to 4,999 ms: taken whole",
            joined(every(0, 10, 4990, std::string(100, 'x')), {{4999, "x"}}), {501, 5049}},
        {"input that never pauses, to 5,000 ms: cut there", every(0, 10, 5000, std::string(100, 'x')), {501, 5000}},
    };
}
INSTANTIATE_TEST_SUITE_P(Timing, KeyPressRules, testing::ValuesIn(timing_cases()), test_name);

// Bracketed pastes: read to the end marker however the link pauses within
// them, up to a pause of 1 s or 180 s in all.
std::vector<rules_case> paste_cases()
{
    const std::string start(start_marker);
    const std::string end(end_marker);
    return {
        {"a paste pausing 999 ms: taken to its end", {{0, start + "abc"}, {999, "def" + end}}, {2, 1049}},
        {"a paste pausing 1,000 ms: ended there", {{0, start + "abc"}, {1000, "def" + end}}, {1, 1000}},
        {"a paste in single bytes 20 ms apart: no held key",
            joined(joined({{0, start}}, every(20, 20, 2000, "p")), {{2020, end}}), {102, 2070}},
        {"a paste lasting a minute: no bound of 5 s",
            joined(joined({{0, start}}, every(100, 100, 60000, std::string(100, 'p'))), {{60050, end}}), {602, 60100}},
        {"a paste without end, its last read at 179,999 ms: taken",
            joined(joined({{0, start}}, every(900, 900, 179100, "p")), {{179999, "p"}}), {201, 180999}},
        {"a paste without end, a read at 180,000 ms: cut there",
            joined(joined({{0, start}}, every(900, 900, 179100, "p")), {{180000, "p"}}), {201, 180000}},
        {"quiet of 50 ms after the end marker: a byte 49 ms later taken", {{0, start + "abc" + end}, {49, "x"}},
            {2, 99}},
        {"quiet of 50 ms after the end marker: a byte 50 ms later left", {{0, start + "abc" + end}, {50, "x"}},
            {1, 50}},
        {"the bounds count afresh from the end of a paste",
            joined(joined({{0, start}}, every(100, 100, 9900, "p")), {{10000, end}, {10040, "x"}}), {102, 10090}},
        {"a paste right after a paste, pausing 500 ms", {{0, start + "a" + end}, {10, start}, {510, "b" + end}},
            {3, 560}},
        {"the start marker not first: a key press like any other", {{0, "a"}, {10, start + "b"}, {210, "c" + end}},
            {2, 60}},
        {"Escape, then 200 ms: a key of its own", {{0, "\x1b"}, {200, "[200~"}}, {1, 50}},
        {"Alt and [, then 200 ms: a key of its own", {{0, "\x1b["}, {200, "200~"}}, {1, 50}},
        {"ESC [ 2, then 200 ms: the start marker on its way", {{0, "\x1b[2"}, {200, "00~a"}, {400, end}}, {3, 450}},
        {"ESC [ 2 0 0, then 900 ms: the start marker on its way", {{0, "\x1b[200"}, {900, "~a"}, {1800, end}},
            {3, 1850}},
        {"F9 (ESC [ 2 0 ~), then 200 ms: a key of its own", {{0, "\x1b[20~"}, {200, start}}, {1, 50}},
        {"Insert (ESC [ 2 ~), then 200 ms: a key of its own", {{0, "\x1b[2~"}, {200, start}}, {1, 50}},
        {"the end marker inside text that only begins like it",
            {{0, start + "\x1b[20\x1b[201"}, {500, "~"}, {549, "x"}}, {3, 599}},
    };
}
INSTANTIATE_TEST_SUITE_P(Pastes, KeyPressRules, testing::ValuesIn(paste_cases()), test_name);

// Each marker cut between two reads at every byte: the paste is still known
// as one, and read to its end across a pause of 900 ms.
TEST(KeyPressRules, MarkersSplitAtEveryByte)
{
    const std::string start(start_marker);
    const std::string end(end_marker);
    for (std::size_t cut = 1; cut < start.size(); ++cut) {
        const std::vector<timed_read> reads{
            {0, start.substr(0, cut)}, {1, start.substr(cut) + "text"}, {901, "more" + end}, {950, "x"}};
        EXPECT_EQ(play(reads), (outcome{4, 1000})) << "start marker cut after " << cut << " bytes";
    }
    for (std::size_t cut = 1; cut < end.size(); ++cut) {
        const std::vector<timed_read> reads{
            {0, start + "text" + end.substr(0, cut)}, {900, end.substr(cut)}, {949, "x"}, {999, "y"}};
        EXPECT_EQ(play(reads), (outcome{3, 999})) << "end marker cut after " << cut << " bytes";
    }
}

struct bracketing_case {
    const char* what;
    const char* terminal_type;
    bool same_terminal;
    bool brackets;
};

TEST(KeyPressRules, BracketsOnlyOnATerminalThatShowsNoRequest)
{
    const bracketing_case cases[] = {
        {"xterm", "xterm-256color", true, true},
        {"the Linux console", "linux", true, true},
        {"a terminal type that begins with dumb", "dumb-emacs-ansi", true, true},
        {"a dumb terminal", "dumb", true, false},
        {"TERM empty", "", true, false},
        {"TERM unset", nullptr, true, false},
        {"output elsewhere", "xterm-256color", false, false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(rules::brackets_pastes(row.same_terminal, row.terminal_type), row.brackets) << row.what;
    }
}

TEST(KeyPressRules, TheTerminalsOwnSequences)
{
    // DEC private mode 2004, as xterm's control sequences document it.
    EXPECT_EQ(rules::paste_start, start_marker);
    EXPECT_EQ(rules::paste_end, end_marker);
    EXPECT_EQ(rules::bracketing_on, "\x1b[?2004h");
    EXPECT_EQ(rules::bracketing_off, "\x1b[?2004l");
}

}  // namespace
