// The row text with AVX2, eight entries at a time.
//
// Each entry becomes a 16-byte record: its ten digits, leading zeros
// included, at bytes 5 to 14 and a space at byte 15. The digits come from
// multiplications by fixed-point reciprocals (no division), in 32-bit lanes
// and then, once the numbers are small, in 16-bit lanes. The line is then
// put together from its end back: each record is stored so that its space
// ends where the next entry's text begins, and the end moves back by the
// entry's length; the record stored next covers the leading zeros.
//
// Every function is compiled for AVX2 by itself (the rest of the program
// runs on any x86-64) and runs only once processor_has_avx2() said yes.

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "row_text.h"

#define KHAYYAM_AVX2 __attribute__((target("avx2")))

namespace khayyam {

bool processor_has_avx2()
{
    // Also true only if the operating system saves the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

namespace {

constexpr std::size_t group_size = 8;
constexpr std::size_t record_size = 16;
using entry_record = std::array<char, record_size>;
// Whole groups: the last one runs 4 entries past the row buffer's end.
constexpr std::size_t whole_groups_size = (row_buffer_size + group_size - 1) / group_size * group_size;
using entry_records = std::array<entry_record, whole_groups_size>;
using entry_numbers = std::array<std::int32_t, whole_groups_size>;

// Byte shuffles, which work within each 128-bit half: index -1 gives 0.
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

// A record's low eight digits (bytes 7 to 14) from the first or the second
// eight bytes of a half, where unpacking leaves them (see four_digits).
alignas(32) constexpr std::array<byte_shuffle, 2> low_digit_shuffles{
    make_shuffle([](std::size_t at) { return at >= 7 && at < 15 ? static_cast<int>(at - 7) : -1; }),
    make_shuffle([](std::size_t at) { return at >= 7 && at < 15 ? static_cast<int>(at + 1) : -1; })};

// A record's top two digits (bytes 5 and 6) from the 32-bit lane k of a half.
constexpr byte_shuffle top_digit_shuffle(std::size_t k)
{
    return make_shuffle([k](std::size_t at) { return at == 5 || at == 6 ? static_cast<int>(4 * k + at - 5) : -1; });
}
alignas(32) constexpr std::array<byte_shuffle, 4> top_digit_shuffles{
    top_digit_shuffle(0), top_digit_shuffle(1), top_digit_shuffle(2), top_digit_shuffle(3)};

// '0' added to the digits, and the space.
alignas(32) constexpr byte_shuffle record_frame =
    make_shuffle([](std::size_t at) { return at == 15 ? ' ' : at >= 5 ? '0' : 0; });

// The text's first byte in each byte of a record, for the minus sign.
alignas(32) constexpr byte_shuffle record_bytes = make_shuffle([](std::size_t at) { return static_cast<int>(at); });

// The byte 4k of each half spread over the half: entry k's number.
constexpr byte_shuffle entry_spread(std::size_t k)
{
    return make_shuffle([k](std::size_t) { return static_cast<int>(4 * k); });
}
alignas(32) constexpr std::array<byte_shuffle, 4> entry_spreads{
    entry_spread(0), entry_spread(1), entry_spread(2), entry_spread(3)};

// GCC rebuilds a vector constant whose value it can see: products by a
// constant become shifts and additions, and constants are built again
// inside the loop. Read through an address it cannot follow, each constant
// is one load where it is used.
constexpr std::size_t vector_size = 32;

template <typename Lanes>
KHAYYAM_AVX2 __m256i load_constant(const Lanes& constant)
{
    static_assert(sizeof constant == vector_size);
    const Lanes* address = &constant;
    asm("" : "+r"(address));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(address));
}

template <typename Lane>
constexpr std::array<Lane, vector_size / sizeof(Lane)> every_lane(Lane value)
{
    std::array<Lane, vector_size / sizeof(Lane)> lanes{};
    lanes.fill(value);
    return lanes;
}

// Lanes of the numbers used below, as their functions name them.
alignas(32) constexpr auto reciprocal_of_10_4 = every_lane(std::uint32_t{3518437209});  // 2^45 / 10^4, rounded up
alignas(32) constexpr auto ten_thousand = every_lane(std::int32_t{10000});
alignas(32) constexpr auto reciprocal_of_625 = every_lane(std::uint16_t{13422});  // 2^23 / 625, rounded up
alignas(32) constexpr auto reciprocal_of_100 = every_lane(std::uint16_t{5243});   // 2^19 / 100, rounded up
alignas(32) constexpr auto reciprocal_of_10 = every_lane(std::uint16_t{6554});    // 2^16 / 10, rounded up
alignas(32) constexpr auto one_hundred = every_lane(std::uint16_t{100});
alignas(32) constexpr auto tens_to_ones = every_lane(std::uint16_t{2559});  // 10 * 256 - 1
alignas(32) constexpr auto one = every_lane(std::int32_t{1});
alignas(32) constexpr auto fifteen = every_lane(std::int32_t{15});
alignas(32) constexpr auto minus_signs = every_lane('-');
alignas(32) constexpr std::array<std::array<std::int32_t, 8>, 9> half_powers_of_ten_less_one{every_lane(4),
    every_lane(49), every_lane(499), every_lane(4999), every_lane(49999), every_lane(499999), every_lane(4999999),
    every_lane(49999999), every_lane(499999999)};

// The eight entries from `first`. Those past the row buffer's end are
// masked off, so never read: the buffer may end where readable memory does.
KHAYYAM_AVX2 __m256i load_group(const row_buffer& row, std::size_t first)
{
    const auto in_buffer = static_cast<int>(row_buffer_size - first);
    if (in_buffer >= static_cast<int>(group_size)) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&row[first]));
    }
    const __m256i lane_mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(in_buffer), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_maskload_epi32(&row[first], lane_mask);
}

// A magnitude (at most 2^31) is top * 10^8 + middle * 10^4 + bottom. The
// quotient by 10^4 needs a 64-bit product, so even and odd lanes are
// multiplied apart; the odd quotients land in the high halves of 64-bit
// lanes, where the blend takes them. Returns middle and bottom in 16-bit
// lanes, middle first, and the top in `top`.
KHAYYAM_AVX2 __m256i digit_groups(__m256i magnitude, __m256i& top)
{
    const __m256i reciprocal = load_constant(reciprocal_of_10_4);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(magnitude, reciprocal), 45);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(magnitude, 32), reciprocal), 13);
    const __m256i above_bottom = _mm256_blend_epi32(even, odd, 0xAA);
    const __m256i bottom =
        _mm256_sub_epi32(magnitude, _mm256_mullo_epi32(above_bottom, load_constant(ten_thousand)));
    // above_bottom is below 2^18: divided by 16, then by 625 in 16 bits.
    top = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_srli_epi32(above_bottom, 4), load_constant(reciprocal_of_625)), 7);
    // top and 10^4 fit in 16 bits: one 16-bit product a lane.
    const __m256i middle = _mm256_sub_epi32(above_bottom, _mm256_madd_epi16(top, load_constant(ten_thousand)));
    return _mm256_or_si256(middle, _mm256_slli_epi32(bottom, 16));
}

// Two digits in each 16-bit lane below 100, tens in the low byte, as text
// is laid on x86. With tens = x / 10, the ones are x - 10 tens, so the
// lane is (x << 8) - 2559 tens.
KHAYYAM_AVX2 __m256i small_numbers_paired(__m256i x)
{
    const __m256i tens = _mm256_mulhi_epu16(x, load_constant(reciprocal_of_10));
    return _mm256_sub_epi16(_mm256_slli_epi16(x, 8), _mm256_mullo_epi16(tens, load_constant(tens_to_ones)));
}

// The four digits of each 16-bit lane below 10^4, as two pairs. Unpacked,
// each half holds the eight low digits of its lanes 0 and 1 in
// `first_two`, of its lanes 2 and 3 in `last_two`.
KHAYYAM_AVX2 void four_digits(__m256i groups, __m256i& first_two, __m256i& last_two)
{
    const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(groups, load_constant(reciprocal_of_100)), 3);
    const __m256i below_hundred = _mm256_sub_epi16(groups, _mm256_mullo_epi16(hundreds, load_constant(one_hundred)));
    const __m256i high_pairs = small_numbers_paired(hundreds);
    const __m256i low_pairs = small_numbers_paired(below_hundred);
    first_two = _mm256_unpacklo_epi16(high_pairs, low_pairs);
    last_two = _mm256_unpackhi_epi16(high_pairs, low_pairs);
}

// Digits: 1, and one more for each power of ten reached. Compared halved,
// as 2^31 is negative in a signed lane; the powers of ten are even, so the
// halves compare as the magnitudes do.
KHAYYAM_AVX2 __m256i digit_counts(__m256i magnitude)
{
    const __m256i half = _mm256_srli_epi32(magnitude, 1);
    __m256i count = load_constant(one);
    for (const auto& threshold : half_powers_of_ten_less_one) {
        count = _mm256_sub_epi32(count, _mm256_cmpgt_epi32(half, load_constant(threshold)));
    }
    return count;
}

// The records of entries `first` + k and + k + 4, k = 0 to 3, from the two
// halves of one register: the low digits shuffled to bytes 7 to 14, the top
// digits to bytes 5 and 6, then the frame. In a negative entry's record,
// every byte before the digits shown becomes a minus sign: the last of
// them is the one shown. `sign_ends` says where they end, 0 for none.
KHAYYAM_AVX2 void records_stored(
    __m256i first_two, __m256i last_two, __m256i top_pairs, __m256i sign_ends, entry_record* records)
{
    for (std::size_t k = 0; k < 4; ++k) {
        const __m256i low = _mm256_shuffle_epi8(k < 2 ? first_two : last_two, load_constant(low_digit_shuffles[k % 2]));
        const __m256i high = _mm256_shuffle_epi8(top_pairs, load_constant(top_digit_shuffles[k]));
        const __m256i digits = _mm256_or_si256(_mm256_or_si256(low, high), load_constant(record_frame));
        const __m256i sign_end = _mm256_shuffle_epi8(sign_ends, load_constant(entry_spreads[k]));
        const __m256i signs = _mm256_cmpgt_epi8(sign_end, load_constant(record_bytes));
        const __m256i record = _mm256_blendv_epi8(digits, load_constant(minus_signs), signs);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(records[k].data()), _mm256_castsi256_si128(record));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(records[k + 4].data()), _mm256_extracti128_si256(record, 1));
    }
}

// Step 1 for the eight entries from `first`: their digit groups, top
// digits and sign ends, and their advances (digits, sign and space).
KHAYYAM_AVX2 void numbers_split(const row_buffer& row, std::size_t first, __m256i& groups, __m256i& top,
    __m256i& sign_ends, entry_numbers& advances)
{
    const __m256i value = load_group(row, first);
    const __m256i sign = _mm256_srai_epi32(value, 31);  // -1 for a negative entry
    // The absolute value of -2^31 is itself, which read unsigned is 2^31.
    const __m256i magnitude = _mm256_abs_epi32(value);
    groups = digit_groups(magnitude, top);
    const __m256i length = digit_counts(magnitude);
    // The digits shown start at byte 15 - length.
    sign_ends = _mm256_and_si256(_mm256_sub_epi32(load_constant(fifteen), length), sign);
    const __m256i advance = _mm256_sub_epi32(_mm256_add_epi32(length, load_constant(one)), sign);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(&advances[first]), advance);
}

// Step 2 for the same entries: their records.
KHAYYAM_AVX2 void group_records_stored(__m256i groups, __m256i top, __m256i sign_ends, entry_record* records)
{
    __m256i first_two;
    __m256i last_two;
    four_digits(groups, first_two, last_two);
    records_stored(first_two, last_two, small_numbers_paired(top), sign_ends, records);
}

}  // namespace

KHAYYAM_AVX2 std::string_view format_row_line_avx2(const row_buffer& row, std::size_t entries, row_line& line)
{
    // From the margin (entry 0) on, in whole groups, each step for every
    // group before the next: the groups are independent, and the processor
    // overlaps them only if they stand near each other in the code. Every
    // record and advance up to `entries` is written before it is read.
    constexpr std::size_t group_count = whole_groups_size / group_size;
    const std::size_t groups_used = entries / group_size + 1;
    __m256i groups[group_count];
    __m256i tops[group_count];
    __m256i sign_ends[group_count];
    entry_records records;
    entry_numbers advances;
    for (std::size_t g = 0; g < groups_used; ++g) {
        numbers_split(row, g * group_size, groups[g], tops[g], sign_ends[g], advances);
    }
    for (std::size_t g = 0; g < groups_used; ++g) {
        group_records_stored(groups[g], tops[g], sign_ends[g], &records[g * group_size]);
    }

    char* const end = line.data() + line.size();
    char* start = end - 1;
    *start = '\n';
    for (std::size_t i = entries; i > 0; --i) {
        std::memcpy(start - record_size, records[i].data(), record_size);
        start -= advances[i];
    }
    return {start, static_cast<std::size_t>(end - start)};
}

}  // namespace khayyam
