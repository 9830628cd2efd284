// The shown form of an argument in a message, through a writer as the
// command line's: what every byte class and the edges of the well-formed
// UTF-8 ranges show as, and the pieces of 256 bytes a long message is
// written in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "message_pieces.h"
#include "shown_argument.h"

namespace {

std::vector<std::string> pieces;

int recording_writer(std::string_view text)
{
    pieces.emplace_back(text);
    return 0;
}

// The message "[" argument "]", as the writer gets it, piece by piece.
std::vector<std::string> message_with(std::string_view argument)
{
    pieces.clear();
    khayyam::message_pieces message{recording_writer};
    khayyam::add_text(message, "[");
    khayyam::add_shown(message, argument);
    khayyam::add_text(message, "]");
    khayyam::write_rest(message);
    return pieces;
}

// "[" text "]", as a message of the argument shown as `text` should read.
std::string bracketed(std::string_view text)
{
    std::string message = "[";
    message += text;
    message += ']';
    return message;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts) {
        text += part;
    }
    return text;
}

struct shown_case {
    const char* name;
    std::string_view argument;
    std::string_view shown;
};

void PrintTo(const shown_case& c, std::ostream* out)
{
    *out << c.name;
}

using namespace std::string_view_literals;

const shown_case shown_cases[] = {
    {"empty", "", ""},
    {"ascii_letters", "ab", "ab"},
    // C0 controls, DEL and the printable ASCII at their edges.
    {"nul", "a\0b"sv, "a?b"},
    {"control_01", "\x01", "?"},
    {"tab", "\t", "?"},
    {"line_feed", "\n", "?"},
    {"carriage_return", "\r", "?"},
    {"escape", "\x1b[31m", "?[31m"},
    {"control_1f", "\x1f", "?"},
    {"space_20", " ", " "},
    {"tilde_7e", "~", "~"},
    {"del_7f", "\x7f", "?"},
    {"controls_each_one_mark", "\x01\x1f\x7f", "???"},
    // Bytes from 80 standing alone: no character, C1 range or not.
    {"lone_80", "\x80", "?"},
    {"lone_9b_csi", "\x9b[31m", "?[31m"},
    {"lone_9f", "\x9f", "?"},
    {"lone_a0", "\xa0", "?"},
    {"lone_bf", "\xbf", "?"},
    {"lone_fe_ff", "\xfe\xff", "??"},
    // C1 controls in UTF-8, one mark each, and the first printable after them.
    {"c1_u0080", "\xc2\x80", "?"},
    {"c1_u0085", "\xc2\x85", "?"},
    {"c1_u009b_csi", "\xc2\x9b[31m", "?[31m"},
    {"c1_u009f", "\xc2\x9f", "?"},
    {"no_break_space_u00a0", "\xc2\xa0", "\xc2\xa0"},
    // Printable UTF-8 of every length, and the edges of the well-formed ranges.
    {"two_bytes_e_acute", "\xc3\xa9", "\xc3\xa9"},
    {"two_bytes_largest_u07ff", "\xdf\xbf", "\xdf\xbf"},
    {"three_bytes_smallest_u0800", "\xe0\xa0\x80", "\xe0\xa0\x80"},
    {"three_bytes_euro", "\xe2\x82\xac", "\xe2\x82\xac"},
    {"below_the_surrogates_ud7ff", "\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"above_the_surrogates_ue000", "\xee\x80\x80", "\xee\x80\x80"},
    {"three_bytes_largest_uffff", "\xef\xbf\xbf", "\xef\xbf\xbf"},
    {"four_bytes_smallest_u10000", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
    {"four_bytes_emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"four_bytes_largest_u10ffff", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    // Bytes of no well-formed character: one mark each.
    {"truncated_two", "\xc3", "?"},
    {"truncated_three", "\xe2\x82", "??"},
    {"truncated_four", "\xf0\x9f\x98", "???"},
    {"truncated_then_a_character", "\xc3\xc3\xa9", "?\xc3\xa9"},
    {"truncated_three_then_a_character", "\xe2\x82\xc3\xa9", "??\xc3\xa9"},
    {"lead_then_space", "\xc2 ", "? "},
    {"overlong_c0", "\xc0\x80", "??"},
    {"overlong_c1", "\xc1\xbf", "??"},
    {"overlong_three", "\xe0\x9f\xbf", "???"},
    {"surrogate_ud800", "\xed\xa0\x80", "???"},
    {"overlong_four", "\xf0\x8f\xbf\xbf", "????"},
    {"past_u10ffff", "\xf4\x90\x80\x80", "????"},
    {"lead_f5", "\xf5\x80\x80\x80", "????"},
    {"third_byte_no_continuation", "\xe2\x82\x41", "??A"},
    {"fourth_byte_no_continuation", "\xf0\x9f\x98\x41", "???A"},
};

class ShownArgument : public testing::TestWithParam<shown_case> {};

TEST_P(ShownArgument, ShowsEachCharacterOrOneMark)
{
    const shown_case& c = GetParam();
    EXPECT_EQ(joined(message_with(c.argument)), bracketed(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ShownArgument, testing::ValuesIn(shown_cases), [](const testing::TestParamInfo<shown_case>& info) {
        return std::string(info.param.name);
    });

// A message of any length is written in pieces of 256 bytes, the last one
// the rest (1 to 256 bytes), with no byte lost or doubled where it is cut,
// also inside a character.
TEST(ShownArgumentPieces, AreFullButTheLastAtEveryLength)
{
    const std::string unit = "a\x01\xc3\xa9\xe2\x82\xac\x7f\xf0\x9f\x98\x80";
    const std::string unit_shown = "a?\xc3\xa9\xe2\x82\xac?\xf0\x9f\x98\x80";
    for (std::size_t length = 0; length <= 3 * 256 + 20; ++length) {
        std::string argument;
        std::string shown;
        while (shown.size() + unit_shown.size() <= length) {
            argument += unit;
            shown += unit_shown;
        }
        argument.append(length - shown.size(), 'x');
        shown.append(length - shown.size(), 'x');
        const std::vector<std::string> written = message_with(argument);
        const std::size_t message_size = shown.size() + 2;
        ASSERT_EQ(joined(written), bracketed(shown)) << "argument of " << length << " bytes";
        ASSERT_EQ(written.size(), (message_size + 255) / 256) << "message of " << message_size << " bytes";
        EXPECT_TRUE(std::all_of(written.begin(), written.end() - 1,
            [](const std::string& piece) {
                return piece.size() == 256;
            }))
            << "message of " << message_size << " bytes";
    }
}

// A character's length, as a message cuts an argument into characters.
TEST(CharacterLength, IsTheWholeSequenceOnlyWhenWellFormed)
{
    EXPECT_EQ(khayyam::character_length("x"), 1U);
    EXPECT_EQ(khayyam::character_length("\xc3\xa9x"), 2U);
    EXPECT_EQ(khayyam::character_length("\xe2\x82\xacx"), 3U);
    EXPECT_EQ(khayyam::character_length("\xf0\x9f\x98\x80x"), 4U);
    EXPECT_EQ(khayyam::character_length("\xf0\x9f\x98"), 1U);
    EXPECT_EQ(khayyam::character_length("\xed\xa0\x80"), 1U);
}

}  // namespace
