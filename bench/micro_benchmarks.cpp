// Per-row costs of the two steps of the output loop: computing a row and
// turning it into text. The text is timed over many distinct rows, in turn,
// as the program meets them (the same row every time would let the
// processor learn its branches): rows deep enough that every entry has
// wrapped and most have ten digits, as in a long run, or the 34 exact rows
// of the triangle, whose entries are short (from row 35 on, most entries
// soon have nine or ten digits).

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "row_text.h"
#include "triangle.h"

namespace {

constexpr std::size_t distinct_rows = 1024;

// Rows first_row to first_row + count - 1 of the triangle, with the number
// of entries each shows.
std::vector<std::pair<khayyam::row_buffer, std::size_t>> rows_from(
    std::size_t first_row, std::size_t count = distinct_rows)
{
    khayyam::row_buffer current{};
    khayyam::row_buffer next{};
    current[1] = 1;
    std::vector<std::pair<khayyam::row_buffer, std::size_t>> rows;
    for (std::size_t n = 1; n < first_row + count; ++n) {
        if (n >= first_row) {
            rows.emplace_back(current, std::min(n, khayyam::max_row_entries));
        }
        khayyam::charger(current, next);
        std::swap(current, next);
    }
    return rows;
}

void row_step(benchmark::State& state)
{
    auto rows = rows_from(1000);
    khayyam::row_buffer to{};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&khayyam::charger(rows[i].first, to));
        benchmark::ClobberMemory();
        i = (i + 1) % rows.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(row_step);

// std::to_chars an entry at a time, as a plain program would: the yardstick.
std::string_view to_chars_line(const khayyam::row_buffer& row, std::size_t entries, khayyam::row_line& line)
{
    char* cursor = line.data();
    for (std::size_t i = 1; i <= entries; ++i) {
        cursor = std::to_chars(cursor, line.data() + line.size(), row[i]).ptr;
        *cursor++ = ' ';
    }
    *cursor++ = '\n';
    return {line.data(), static_cast<std::size_t>(cursor - line.data())};
}

void row_text(benchmark::State& state, khayyam::row_text_path path)
{
#if defined(KHAYYAM_ROW_TEXT_AVX2)
    if (path == khayyam::format_row_line_avx2 && !khayyam::processor_has_avx2()) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
#endif
    const auto rows = rows_from(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    khayyam::row_line line;
    std::size_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string_view text = path(rows[i].first, rows[i].second, line);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
        bytes += text.size();
        i = (i + 1) % rows.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Rows 1000 to 2023, and rows 1 to 34 (short entries).
BENCHMARK_CAPTURE(row_text, chosen, khayyam::format_row_line)->Args({1000, distinct_rows})->Args({1, 34});
BENCHMARK_CAPTURE(row_text, portable, khayyam::format_row_line_portable)->Args({1000, distinct_rows})->Args({1, 34});
#if defined(KHAYYAM_ROW_TEXT_AVX2)
BENCHMARK_CAPTURE(row_text, avx2, khayyam::format_row_line_avx2)->Args({1000, distinct_rows})->Args({1, 34});
#endif
BENCHMARK_CAPTURE(row_text, to_chars, to_chars_line)->Args({1000, distinct_rows})->Args({1, 34});

}  // namespace

BENCHMARK_MAIN();
