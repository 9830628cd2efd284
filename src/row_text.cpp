#include "row_text.h"

namespace khayyam {

namespace {

// Chosen once, before main runs: the build decides which paths exist, the
// processor whether the fast one may run. (Nothing here throws; declared
// noexcept, the check would bring in the C++ runtime's exception support.)
#if defined(KHAYYAM_ROW_TEXT_AVX2)
// NOLINTNEXTLINE(cert-err58-cpp)
const row_text_path chosen_path = processor_has_avx2() ? format_row_line_avx2 : format_row_line_portable;
#else
constexpr row_text_path chosen_path = format_row_line_portable;
#endif

}  // namespace

row_text_path chosen_row_text_path()
{
    return chosen_path;
}

std::string_view format_row_line(const row_buffer& row, std::size_t entries, row_line& line)
{
    return chosen_path(row, entries, line);
}

}  // namespace khayyam
