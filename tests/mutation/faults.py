"""The faults run_mutants.py plants, one at a time, each in its own copy of
the tree.

A fault is: an id; the file; the original text, which must occur exactly
once in that file (else the fault is stale: rewrite it for the code as it
now is); the text put in its place; what it breaks. A fault that the plain
suite cannot catch says why in `survives`: it changes nothing the program
does, or only another build shows it (the sanitizers', the Windows one).
Adding a fault is adding an entry.
"""

from dataclasses import dataclass


@dataclass(frozen=True)
class Fault:
    id: str
    file: str
    original: str
    replacement: str
    breaks: str
    survives: str = ""


FAULTS = [
    # The row step.
    Fault("step-from-index-0", "src/triangle.cpp",
          "for (std::size_t i = 1; i < row_buffer_size; ++i)",
          "for (std::size_t i = 0; i < row_buffer_size; ++i)",
          "the step writes the margin, index 0, reading the entry before the source buffer"),
    Fault("step-past-the-end", "src/triangle.cpp",
          "i < row_buffer_size; ++i",
          "i <= row_buffer_size; ++i",
          "the step reads and writes index 100, one past each buffer"),
    Fault("step-stops-at-98", "src/triangle.cpp",
          "i < row_buffer_size; ++i",
          "i < max_row_entries; ++i",
          "index 99 is never written: rows from 99 on lose or keep a stale last entry"),
    Fault("step-reads-its-own-output", "src/triangle.cpp",
          "static_cast<std::uint32_t>(from_row[i - 1])",
          "static_cast<std::uint32_t>(to_row[i - 1])",
          "the left neighbour is taken from the row being written"),
    Fault("step-signed-sum", "src/triangle.cpp",
          "const auto sum = static_cast<std::uint32_t>(from_row[i]) + static_cast<std::uint32_t>(from_row[i - 1]);",
          "const auto sum = from_row[i] + from_row[i - 1];",
          "entries are added as signed values: from row 35 on the sums overflow, which is undefined",
          survives="only the sanitizers' build catches it (--cmake-arg=-DKHAYYAM_PASCAL_SANITIZE=ON): "
                   "GCC and Clang add signed values with the same instruction as unsigned ones, so the "
                   "output is right, and no test can see an overflow that wraps as the program wants"),

    # The dialogue: the guard.
    Fault("limit-35", "src/dialogue.cpp",
          "largest_exact_row_count = 34;",
          "largest_exact_row_count = 35;",
          "35 passes the guard unquestioned"),
    Fault("limit-excludes-34", "src/dialogue.cpp",
          "row_count <= largest_exact_row_count",
          "row_count < largest_exact_row_count",
          "34 is questioned"),
    Fault("only-n-keeps-the-count", "src/dialogue.cpp",
          "answer != 'y'",
          "answer == 'n'",
          "any answer but n (Y, no answer) asks again"),
    Fault("answer-starts-as-y", "src/dialogue.cpp",
          "char answer = 'u';",
          "char answer = 'y';",
          "an answer that cannot be read would count as y",
          survives="equivalent: an answer that cannot be read ends the guard before the letter is "
                   "looked at, and one that can be read replaces it, so the first value is never read"),
    Fault("answer-left-unread", "src/dialogue.cpp",
          "    letter = static_cast<char>(c);\n    take(ahead);\n",
          "    letter = static_cast<char>(c);\n",
          "the answer stays unread: the next count read meets the y"),

    # The dialogue: reading the count.
    Fault("no-vertical-tab-blank", "src/dialogue.cpp",
          r"c == '\n' || c == '\v' ||",
          r"c == '\n' ||",
          "a vertical tab before the count ends the read"),
    Fault("nul-ends-the-input", "src/dialogue.cpp",
          "ahead = byte < 0 ? input_ended : byte;",
          "ahead = byte <= 0 ? input_ended : byte;",
          "a NUL byte is taken for the end of the input",
          survives="equivalent: a NUL is no blank, sign, digit or y, so wherever it stands it ends a "
                   "read or fails it as the end of the input does, and nothing is read after either"),
    Fault("smallest-count-out-of-range", "src/dialogue.cpp",
          "negative ? 2147483648U : 2147483647U",
          "2147483647U",
          "-2147483648 is taken as out of range"),
    Fault("range-check-one-short", "src/dialogue.cpp",
          "if (magnitude > (limit - digit) / 10) {",
          "if (magnitude >= (limit - digit) / 10) {",
          "counts of ten digits near the ends of the range are taken as out of range"),
    Fault("digits-after-overflow-kept", "src/dialogue.cpp",
          "} else if (!out_of_range) {",
          "} else {",
          "digits after an overflow go on into the magnitude",
          survives="equivalent: once out of range the read fails and the magnitude is never used; "
                   "unsigned arithmetic has no overflow to go wrong"),
    Fault("failed-read-not-for-good", "src/dialogue.cpp",
          "    if (!read_digits || out_of_range) {\n        ahead = input_ended;\n",
          "    if (!read_digits || out_of_range) {\n",
          "after a count that cannot be read, later reads go on reading"),
    Fault("minus-sign-dropped", "src/dialogue.cpp",
          "negative ? 0U - magnitude : magnitude",
          "magnitude",
          "-5 is read as 5"),

    # The dialogue: the rows.
    Fault("rows-cut-at-100", "src/dialogue.cpp",
          "std::min(entries + 1, max_row_entries)",
          "std::min(entries + 1, row_buffer_size)",
          "rows from 100 on show 100 entries, the last read past the buffer"),
    Fault("header-failure-ignored", "src/dialogue.cpp",
          "    if (!write_flushed(write_output, header)) {\n        return report_write_error(write_errors);\n    }\n",
          "    static_cast<void>(write_flushed(write_output, header));\n",
          "a failed write of the header goes unreported"),
    Fault("no-key-wait", "src/dialogue.cpp",
          "    wait_for_key();\n",
          "",
          "the program ends without waiting for a key"),

    # Write errors.
    Fault("errno-not-cleared", "src/write_error.cpp",
          "    errno = 0;\n",
          "",
          "a write that fails without an OS error is reported with an earlier error's reason"),
    Fault("no-reason-not-eio", "src/write_error.cpp",
          "errno != 0 ? errno : EIO",
          "errno",
          "a write that fails without an OS error is reported as \"Success\""),
    Fault("report-without-line-end", "src/write_error.cpp",
          "    *end++ = '\\n';\n",
          "",
          "the report on a write error has no line end"),
    Fault("reason-cut-one-late", "src/write_error.cpp",
          "message.size() - prefix.size() - 1",
          "message.size() - prefix.size()",
          "a reason of 227 bytes or more leaves no room for the line end: a write past the message",
          survives="equivalent: no reason is that long (the longest, glibc's and the MinGW build's "
                   "under Wine alike, has 49 bytes)"),

    # The entry point.
    Fault("no-program-name-guard", "src/main.cpp",
          "static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)",
          "static_cast<std::size_t>(argc - 1)",
          "started with no arguments at all, not even its name, the program reads past argv",
          survives="equivalent on Linux, where the tests run: since 5.18 it starts a program given no "
                   "argv with an empty argv[0], so argc is never 0 and no test can make it so"),
    Fault("errors-to-standard-output", "src/main.cpp",
          "khayyam::read_standard_input, khayyam::write_standard_output, khayyam::write_standard_error,",
          "khayyam::read_standard_input, khayyam::write_standard_output, khayyam::write_standard_output,",
          "the write error is reported on standard output, which has just failed"),
    Fault("key-read-from-standard-input", "src/main.cpp",
          "khayyam::write_standard_error, khayyam::getch);",
          "khayyam::write_standard_error, khayyam::read_standard_input);",
          "the key wait reads standard input: on a terminal it waits for a whole line"),

    # The row text, portable path.
    Fault("power-of-ten-missing-zero", "src/row_text_portable.cpp",
          "1000000, 10000000, 100000000, 1000000000};",
          "1000000, 10000000, 10000000, 1000000000};",
          "numbers of nine digits are shown with eight"),
    Fault("zero-has-no-digit", "src/row_text_portable.cpp",
          "    value |= 1U;\n",
          "",
          "0 is shown as no digit at all"),
    Fault("ones-complement-magnitude", "src/row_text_portable.cpp",
          "(bits ^ (0U - negative)) + negative",
          "(bits ^ (0U - negative))",
          "negative entries are shown one nearer 0: -5 as -4"),
    Fault("top-digits-one-place-off", "src/row_text_portable.cpp",
          "put_digits(end - 11, top, 2);",
          "put_digits(end - 10, top, 2);",
          "the two top digits overwrite the highest of the middle four"),
    Fault("entry-text-11", "src/row_text.h",
          "max_entry_text_length = 12;",
          "max_entry_text_length = 11;",
          "a full row of the longest entries no longer fits in the line"),
    Fault("line-slack-4", "src/row_text.h",
          "max_row_line_length + 16>;",
          "max_row_line_length + 4>;",
          "the 16-byte store of a full row's last record writes a byte past the line"),

    # The row text, AVX2 path.
    Fault("mask-one-lane-short", "src/row_text_avx2.cpp",
          "static_cast<int>(row_buffer_size - first);",
          "static_cast<int>(row_buffer_size - first - 1);",
          "the last group loads one entry fewer: entry 99 is shown as 0"),
    Fault("whole-group-masked-at-8", "src/row_text_avx2.cpp",
          "if (in_buffer >= static_cast<int>(group_size)) {",
          "if (in_buffer > static_cast<int>(group_size)) {",
          "a group with exactly eight entries left takes the masked load",
          survives="equivalent: groups start at 0, 8, ..., 96, so 100, 92, ..., 12 or 4 entries are left, "
                   "never exactly 8; and a mask of all eight lanes loads what the plain load does"),
    Fault("whole-group-load-at-the-end", "src/row_text_avx2.cpp",
          "if (in_buffer >= static_cast<int>(group_size)) {",
          "if (in_buffer >= static_cast<int>(group_size / 2)) {",
          "the last group is loaded whole, reading 16 bytes past the row buffer"),
    Fault("reciprocal-of-10-4-rounded-down", "src/row_text_avx2.cpp",
          "every_lane(3518437209U)",
          "every_lane(3518437208U)",
          "multiples of 10^4 are divided one short"),
    Fault("nine-powers-of-ten-eight", "src/row_text_avx2.cpp",
          "power < 9; ++power",
          "power < 8; ++power",
          "numbers of ten digits are shown with nine"),
    Fault("powers-of-ten-not-less-one", "src/row_text_avx2.cpp",
          "every_lane(half_power - 1)",
          "every_lane(half_power)",
          "10, 100, ... 10^9 are shown with one digit too few"),
    Fault("logical-shift-for-the-sign", "src/row_text_avx2.cpp",
          "_mm256_srai_epi32(value, 31)",
          "_mm256_srli_epi32(value, 31)",
          "the sign is 1 rather than -1: negative entries lose their minus sign and their advance"),
    Fault("group-of-the-last-entry-skipped", "src/row_text_avx2.cpp",
          "first <= entries; first += group_size",
          "first < entries; first += group_size",
          "when the row's length is a multiple of 8, its last entry is left out"),

    # The Windows console: its rules (tested on any machine) and its calls
    # (compiled in the Windows build only, run under Wine there:
    # --cmake-arg=-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake).
    Fault("console-mode-ignored", "src/console_windows_rules.h",
          "file_type == file_type_char && has_console_mode",
          "file_type == file_type_char || has_console_mode",
          "NUL, a character device but no console, is taken for the keyboard: the key wait waits on it"),
    Fault("no-data-not-reader-gone", "src/console_windows_rules.h",
          "error_no_data = 232;",
          "error_no_data = 231;",
          "a pipe being closed is not taken for the reader gone"),
    Fault("reader-gone-status-13", "src/console_windows_rules.h",
          "reader_gone_status = 141;",
          "reader_gone_status = 13;",
          "a Windows program whose reader went away ends with 13, not 141",
          survives="only the Windows build reads the value: its end-to-end test of a closed pipe "
                   "catches it under Wine"),
    Fault("empty-read-not-the-end", "src/console_windows.cpp",
          "if (count <= 0) {",
          "if (count < 0) {",
          "the end of the input is not seen: the bytes of an earlier read are handed out again"),
    Fault("windows-errors-to-standard-output", "src/console_windows.cpp",
          "    return write_all(2, text);",
          "    return write_all(1, text);",
          "the write error is reported on standard output, which has just failed"),
    Fault("windows-key-wait-without-console", "src/console_windows.cpp",
          "GetConsoleMode(input, &mode) != 0",
          "GetConsoleMode(input, &mode) == 0",
          "the key wait waits when standard input is no console and not when it is one"),
]
