// Per-row costs of the two steps of the output loop: computing a row and
// turning it into text. Both on rows deep enough that every entry has wrapped
// and most have ten digits, as in a long run.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "row_text.h"
#include "triangle.h"

namespace {

khayyam::row_buffer deep_row(int row_number)
{
    khayyam::row_buffer first{};
    khayyam::row_buffer second{};
    first[1] = 1;
    khayyam::row_buffer* current = &first;
    khayyam::row_buffer* next = &second;
    for (int n = 1; n < row_number; ++n) {
        next = &khayyam::charger(*current, *next);
        std::swap(current, next);
    }
    return *current;
}

void row_step(benchmark::State& state)
{
    khayyam::row_buffer first = deep_row(1000);
    khayyam::row_buffer second{};
    // The buffers change roles as in the program: only the pointers swap.
    khayyam::row_buffer* from = &first;
    khayyam::row_buffer* to = &second;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&khayyam::charger(*from, *to));
        benchmark::ClobberMemory();
        std::swap(from, to);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(row_step);

void row_text(benchmark::State& state)
{
    const khayyam::row_buffer row = deep_row(static_cast<int>(state.range(0)));
    khayyam::row_line line;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string_view text = khayyam::format_row_line(row, line);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
        bytes += text.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(row_text)->Arg(20)->Arg(1000);

void entry_text(benchmark::State& state)
{
    const khayyam::row_buffer row = deep_row(1000);
    char text[16];
    std::size_t i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(khayyam::format_int32(row[i], text));
        benchmark::ClobberMemory();
        i = i == khayyam::max_row_entries ? 1 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(entry_text);

}  // namespace

BENCHMARK_MAIN();
