#pragma once

// The dialogue's texts for the C++ tests, from the tests' one copy of them.

#include <array>
#include <string_view>

namespace dialogue_texts {

#define DIALOGUE_TEXT(name, text) inline constexpr std::string_view name = text;
#include "dialogue_texts.inc"
#undef DIALOGUE_TEXT

// The report on a count above 34 and the indent: four writes.
inline constexpr std::array<std::string_view, 4> report{
    report_first_line, report_second_line, report_question, answer_indent};

}  // namespace dialogue_texts
