// The row text with AVX2, eight entries at a time.
//
// Each entry becomes a 16-byte record that begins with its text: the minus
// sign if any, the digits and the space. The bytes after the text are
// scratch, which the next entry's record overwrites, so the records stored
// one after the other, each moved on by its entry's length, make the line.
// The digits, all ten places, come from multiplications by fixed-point
// reciprocals in 32-bit and 16-bit lanes; byte shuffles lay each entry's
// text out, then move it, sign and all, to the front of its record.
//
// Every function is compiled for AVX2 by itself (the rest of the program
// runs on any x86-64) and runs only once processor_has_avx2() said yes.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "row_text.h"

#define KHAYYAM_AVX2 __attribute__((target("avx2")))
// For the steps of the loop: GCC would call some, spilling the registers.
#define KHAYYAM_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace khayyam {

bool processor_has_avx2()
{
    // Also true only if the operating system saves the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

namespace {

constexpr std::size_t group_size = 8;

// Byte shuffles, which work within each 128-bit half: index -1 gives 0,
// and only the low four bits of any other index count.
using byte_shuffle = std::array<std::int8_t, 32>;

template <typename SourceByte>
constexpr byte_shuffle make_shuffle(SourceByte source_byte)
{
    byte_shuffle shuffle{};
    for (std::size_t byte = 0; byte < shuffle.size(); ++byte) {
        shuffle[byte] = static_cast<std::int8_t>(source_byte(byte % 16));
    }
    return shuffle;
}

// An entry's text is first laid out in one half of a register, in text
// order from byte 9 (for an entry k even) or 1 (k odd) on, running on from
// byte 15 to byte 0: four bytes of scratch, a minus sign, the two top
// digits, the eight low digits where unpacking left them (bytes 0 to 7 for
// k even, 8 to 15 for k odd), the space. A byte's rank is its place in
// that order: the byte of rank r is r + text_offsets[k % 2], mod 16.
constexpr std::array<std::size_t, 2> text_offsets{9, 1};

constexpr std::size_t rank_of(std::size_t byte, std::size_t k)
{
    return (byte + 16 - text_offsets[k % 2]) % 16;
}

// The top digits, the space and the sign (see numbers_split), from the top
// texts' lane k, to ranks 5, 6, 15 and 4: for k = 2 * pair in bytes 8 to
// 15, for k = 2 * pair + 1 in bytes 0 to 7, the bytes the blend takes.
constexpr byte_shuffle top_digit_shuffle(std::size_t pair)
{
    return make_shuffle([pair](std::size_t at) {
        const std::size_t k = at >= 8 ? 2 * pair : 2 * pair + 1;
        const std::size_t rank = rank_of(at, k);
        return rank == 5 || rank == 6 ? static_cast<int>(4 * k + rank - 5)
               : rank == 15           ? static_cast<int>(4 * k + 2)
               : rank == 4            ? static_cast<int>(4 * k + 3)
                                      : -1;
    });
}
alignas(32) constexpr std::array<byte_shuffle, 2> top_digit_shuffles{top_digit_shuffle(0), top_digit_shuffle(1)};

// Entry k's text start spread over the half: byte 4k (the rank of the
// record's first byte) to byte 0, byte 4k + 1 (the second rank) to the rest.
constexpr byte_shuffle entry_spread(std::size_t k)
{
    return make_shuffle([k](std::size_t at) {
        return static_cast<int>(4 * k + (at == 0 ? 0 : 1));
    });
}
alignas(32) constexpr std::array<byte_shuffle, 4> entry_spreads{
    entry_spread(0), entry_spread(1), entry_spread(2), entry_spread(3)};

// Added to a spread text start, the shuffle that moves the text to the front.
constexpr byte_shuffle text_to_front(std::size_t k)
{
    return make_shuffle([k](std::size_t at) {
        return static_cast<int>(at + text_offsets[k % 2]);
    });
}
alignas(32) constexpr std::array<byte_shuffle, 2> record_from_text{text_to_front(0), text_to_front(1)};

// Byte 4k of each half to byte k: the second ranks, whence the advances.
alignas(32) constexpr byte_shuffle lane_low_bytes = make_shuffle([](std::size_t at) {
    return at < 4 ? static_cast<int>(4 * at) : -1;
});

// The numbers the steps below work with, a row of lanes each.
enum vector_constant : std::size_t {
    reciprocal_of_10_4,  // 2^45 / 10^4, rounded up
    ten_thousand,
    reciprocal_of_625,   // 2^23 / 625, rounded up; this and the rest to ten in 16-bit lanes
    reciprocal_of_1000,  // 2^23 / 1000, rounded up
    reciprocal_of_100,   // 2^19 / 100, rounded up
    reciprocal_of_10,    // 2^16 / 10, rounded up
    tens_to_ones,        // 2559 = 10 * 256 - 1
    ten,
    ascii_zeros,
    top_text_frame,  // "00 -" in each 32-bit lane
    four,
    eight,
    fourteen,
    half_powers_of_ten_less_one,  // 9 rows: 10 to 10^9, halved, less 1
    vector_constant_count = half_powers_of_ten_less_one + 9
};

using lane_row = std::array<std::uint32_t, 8>;

alignas(32) constexpr std::array<lane_row, vector_constant_count> vector_constants = [] {
    const auto every_lane = [](std::uint32_t value) {
        lane_row row{};
        row.fill(value);
        return row;
    };
    std::array<lane_row, vector_constant_count> rows{};
    rows[reciprocal_of_10_4] = every_lane(3518437209U);
    rows[ten_thousand] = every_lane(10000);
    rows[reciprocal_of_625] = every_lane(13422 * 0x10001U);
    rows[reciprocal_of_1000] = every_lane(8389 * 0x10001U);
    rows[reciprocal_of_100] = every_lane(5243 * 0x10001U);
    rows[reciprocal_of_10] = every_lane(6554 * 0x10001U);
    rows[tens_to_ones] = every_lane(2559 * 0x10001U);
    rows[ten] = every_lane(10 * 0x10001U);
    rows[ascii_zeros] = every_lane(0x30303030U);
    rows[top_text_frame] = every_lane(0x2D203030U);
    rows[four] = every_lane(4);
    rows[eight] = every_lane(8);
    rows[fourteen] = every_lane(14);
    std::uint32_t half_power = 5;
    for (std::size_t row = half_powers_of_ten_less_one; row < vector_constant_count; ++row, half_power *= 10) {
        rows[row] = every_lane(half_power - 1);
    }
    return rows;
}();

// Read from memory where used, through an address GCC cannot follow: it
// rebuilds a vector constant whose value it sees, products by constants
// becoming shifts and additions, which queue with the byte shuffles for
// the shift units, and broadcasts constants again inside the loops.
KHAYYAM_AVX2 __m256i constant(vector_constant row)
{
    const lane_row* rows = vector_constants.data();
    asm("" : "+r"(rows));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(&rows[row]));
}

KHAYYAM_AVX2 __m256i load_shuffle(const byte_shuffle& shuffle)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffle.data()));
}

// The eight entries from `first`. Those past the row buffer's end are
// masked off, so never read: the buffer may end where readable memory does.
KHAYYAM_AVX2 __m256i load_group(const row_buffer& row, std::size_t first)
{
    const auto in_buffer = static_cast<int>(row_buffer_size - first);
    if (in_buffer >= static_cast<int>(group_size)) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&row[first]));
    }
    const __m256i lane_mask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(in_buffer), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_maskload_epi32(&row[first], lane_mask);
}

// A magnitude (at most 2^31) is top * 10^8 + middle * 10^4 + bottom. The
// quotient by 10^4 (2^45 / 10^4, rounded up) needs 64-bit products: even
// and odd lanes are multiplied apart, and the blend takes the odd ones
// from the high halves. Returns middle and bottom in 16-bit lanes, middle
// first, and the top in `top`.
KHAYYAM_AVX2 __m256i digits_of_a_group(__m256i magnitude, __m256i& top)
{
    const __m256i reciprocal = constant(reciprocal_of_10_4);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(magnitude, reciprocal), 45);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(magnitude, 32), reciprocal), 13);
    const __m256i above_bottom = _mm256_blend_epi32(even, odd, 0xAA);
    const __m256i times_10_4 = constant(ten_thousand);
    const __m256i bottom = _mm256_sub_epi32(magnitude, _mm256_mullo_epi32(above_bottom, times_10_4));
    // Below 2^18: divided by 16, then by 625 (2^23 / 625) in 16 bits.
    top = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi32(above_bottom, 4), constant(reciprocal_of_625)), 7);
    // top and 10^4 fit in 16 bits: one 16-bit product a lane.
    const __m256i middle = _mm256_sub_epi32(above_bottom, _mm256_madd_epi16(top, times_10_4));
    return _mm256_or_si256(middle, _mm256_slli_epi32(bottom, 16));
}

// The four digits abcd of each 16-bit lane x below 10^4, as text laid on
// x86, in pairs a + 256 b = 256 (x / 100) - 2559 a and c + 256 d = 256 x -
// 2559 (x / 10) - 10 (x / 100): no quotient waits for another. Unpacked,
// each half holds the eight low digits of its lanes 0 and 1 in
// `first_two`, of its lanes 2 and 3 in `last_two`.
KHAYYAM_AVX2 void four_digits(__m256i groups, __m256i& first_two, __m256i& last_two)
{
    const __m256i thousands = _mm256_srli_epi16(_mm256_mulhi_epu16(groups, constant(reciprocal_of_1000)), 7);
    const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(groups, constant(reciprocal_of_100)), 3);
    const __m256i tens = _mm256_mulhi_epu16(groups, constant(reciprocal_of_10));
    const __m256i times_2559 = constant(tens_to_ones);
    const __m256i high_pairs =
        _mm256_sub_epi16(_mm256_slli_epi16(hundreds, 8), _mm256_mullo_epi16(thousands, times_2559));
    const __m256i low_pairs =
        _mm256_sub_epi16(_mm256_sub_epi16(_mm256_slli_epi16(groups, 8), _mm256_mullo_epi16(tens, times_2559)),
            _mm256_mullo_epi16(hundreds, constant(ten)));
    const __m256i zeros = constant(ascii_zeros);
    first_two = _mm256_or_si256(_mm256_unpacklo_epi16(high_pairs, low_pairs), zeros);
    last_two = _mm256_or_si256(_mm256_unpackhi_epi16(high_pairs, low_pairs), zeros);
}

// `rank` less 1 for each power of ten from 10^power to 10^9 reached. The
// magnitudes are compared halved, as 2^31 is negative in a signed lane;
// the powers of ten are even, so the halves compare as the magnitudes do.
KHAYYAM_AVX2_INLINE __m256i ranks_counted(__m256i half, __m256i rank, std::size_t power)
{
    for (; power <= 9; ++power) {
        const auto threshold = static_cast<vector_constant>(half_powers_of_ten_less_one + power - 1);
        rank = _mm256_add_epi32(rank, _mm256_cmpgt_epi32(half, constant(threshold)));
    }
    return rank;
}

// The rank of each entry's first digit: 15 less its digits. In a long run
// 12 groups in 13 have only entries of 7 digits or more (a row's first has
// 1 and its number less 1): for those, only 10^7 to 10^9 are compared.
KHAYYAM_AVX2_INLINE __m256i first_digit_ranks(__m256i magnitude)
{
    const __m256i half = _mm256_srli_epi32(magnitude, 1);
    const auto below_10_6 = static_cast<vector_constant>(half_powers_of_ten_less_one + 5);
    const __m256i seven_digits = _mm256_cmpgt_epi32(half, constant(below_10_6));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(seven_digits)) == 0xFF) {
        return ranks_counted(half, constant(eight), 7);
    }
    return ranks_counted(half, constant(fourteen), 1);
}

// Step 1 for the eight entries from `first`: their digit groups, top
// digits as text with a space and a minus sign after them, and text starts
// (in each lane's byte 0 the rank of the record's first byte, the sign's
// for a negative entry; in byte 1 the second rank: that of the first digit
// less the sign, 16 less the advance). Returns the second ranks, a byte
// each in entry order, the first lowest (x86 is little-endian).
KHAYYAM_AVX2_INLINE std::uint64_t numbers_split(
    const row_buffer& row, std::size_t first, __m256i& groups, __m256i& top_text, __m256i& text_starts)
{
    const __m256i value = load_group(row, first);
    const __m256i sign = _mm256_srai_epi32(value, 31);  // -1 for a negative entry
    // The absolute value of -2^31 is itself, which read unsigned is 2^31.
    const __m256i magnitude = _mm256_abs_epi32(value);
    __m256i top;
    groups = digits_of_a_group(magnitude, top);
    // As for c + 256 d above, with x = top, below 100.
    const __m256i top_tens = _mm256_mulhi_epu16(top, constant(reciprocal_of_10));
    const __m256i top_pair =
        _mm256_sub_epi16(_mm256_slli_epi16(top, 8), _mm256_mullo_epi16(top_tens, constant(tens_to_ones)));
    top_text = _mm256_or_si256(top_pair, constant(top_text_frame));
    const __m256i second_less_one = _mm256_add_epi32(first_digit_ranks(magnitude), sign);
    const __m256i first_rank = _mm256_blendv_epi8(second_less_one, constant(four), sign);
    text_starts = _mm256_or_si256(first_rank, _mm256_slli_epi16(second_less_one, 8));
    const __m256i packed = _mm256_shuffle_epi8(second_less_one, load_shuffle(lane_low_bytes));
    const __m256i in_order = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(in_order)));
}

// Step 2 for the same entries: their records (the low digits blended with
// the top digits, space and sign, moved to the front), those of entries k
// and k + 4 in the two halves of one register, laid from `cursor` on,
// entry j at byte j - 1 of `ends` (where each text ends, a byte each);
// returns where the last text ends.
KHAYYAM_AVX2_INLINE char* records_laid(
    __m256i groups, __m256i top_text, __m256i text_starts, std::uint64_t ends, char* cursor)
{
    __m256i first_two;
    __m256i last_two;
    four_digits(groups, first_two, last_two);
    const __m256i high[2] = {_mm256_shuffle_epi8(top_text, load_shuffle(top_digit_shuffles[0])),
        _mm256_shuffle_epi8(top_text, load_shuffle(top_digit_shuffles[1]))};
    __m256i records[4];
    for (std::size_t k = 0; k < 4; ++k) {
        const __m256i low = k < 2 ? first_two : last_two;
        const __m256i text =
            k % 2 == 0 ? _mm256_blend_epi32(low, high[k / 2], 0xCC) : _mm256_blend_epi32(low, high[k / 2], 0x33);
        const __m256i start = _mm256_shuffle_epi8(text_starts, load_shuffle(entry_spreads[k]));
        records[k] = _mm256_shuffle_epi8(text, _mm256_add_epi8(start, load_shuffle(record_from_text[k % 2])));
    }
    // Each byte read back from memory: one load, where GCC would take three
    // instructions from a register.
    std::array<std::uint8_t, 8> end_bytes{};
    std::memcpy(end_bytes.data(), &ends, sizeof ends);
    asm("" : "+m"(end_bytes));
    // In entry order: the bytes after a text are covered by the next record.
    for (std::size_t j = 0; j < group_size; ++j) {
        const std::size_t offset = j == 0 ? 0 : end_bytes[j - 1];
        const __m128i record = j < 4 ? _mm256_castsi256_si128(records[j]) : _mm256_extracti128_si256(records[j - 4], 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor + offset), record);
    }
    return &cursor[end_bytes[7]];
}

}  // namespace

KHAYYAM_AVX2 std::string_view format_row_line_avx2(const row_buffer& row, std::size_t entries, row_line& line)
{
    // In whole groups, each split one turn ahead: the groups depend on each
    // other only through the cursor, so the next is split while this one's
    // records are laid.
    constexpr std::uint64_t every_byte = 0x0101010101010101U;
    // Past the row the entries advance by nothing: the line has room.
    const std::uint64_t kept_in_last = ~std::uint64_t{0} >> (8 * (group_size - 1 - (entries + 7) % group_size));
    char* cursor = line.data();
    __m256i groups;
    __m256i top_text;
    __m256i text_starts;
    std::uint64_t second_ranks = numbers_split(row, 1, groups, top_text, text_starts);
    for (std::size_t first = 1; first <= entries; first += group_size) {
        __m256i next_groups;
        __m256i next_top_text;
        __m256i next_text_starts;
        // Past the row's last group, one more in the buffer, never used.
        const std::uint64_t next_second_ranks = numbers_split(
            row, std::min(first + group_size, max_row_entries), next_groups, next_top_text, next_text_starts);
        const std::uint64_t kept = first + group_size > entries ? kept_in_last : ~std::uint64_t{0};
        const std::uint64_t advances = (16 * every_byte - second_ranks) & kept;
        // Each byte the sum of the advances up to its own: no sum reaches 2^8.
        cursor = records_laid(groups, top_text, text_starts, advances * every_byte, cursor);
        groups = next_groups;
        top_text = next_top_text;
        text_starts = next_text_starts;
        second_ranks = next_second_ranks;
    }
    *cursor++ = '\n';
    return {line.data(), static_cast<std::size_t>(cursor - line.data())};
}

}  // namespace khayyam
