#include "row_text.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)) && !defined(KHAYYAM_PORTABLE_ROW_TEXT)
#define KHAYYAM_ROW_TEXT_SSE2 1
#include <emmintrin.h>
// AVX2 where the processor has it, chosen when the program starts.
#if (defined(__GNUC__) || defined(_MSC_VER)) && !defined(KHAYYAM_NO_AVX2)
#define KHAYYAM_ROW_TEXT_AVX2 1
#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#define KHAYYAM_TARGET_AVX2
#else
#define KHAYYAM_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif
#endif

namespace khayyam {

namespace {

constexpr std::array<char, 200> make_digit_pairs()
{
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}

constexpr std::array<char, 200> digit_pairs = make_digit_pairs();

constexpr std::uint32_t ten_to_the_8 = 100000000;

constexpr std::array<std::uint32_t, 10> powers_of_ten{
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Number of decimal digits, without a branch: the bit width gives the
// logarithm to within one (1233 / 4096 is just above log10 2), one
// comparison settles it. Setting the lowest bit changes no digit count and
// gives 0 its one digit.
int decimal_length(std::uint32_t value)
{
    value |= 1U;
    const auto estimate = static_cast<std::size_t>((std::bit_width(value) * 1233U) >> 12);
    return static_cast<int>(estimate) + 1 - static_cast<int>(value < powers_of_ten[estimate]);
}

// The text of every number below 10^4 with leading zeros, four characters
// each: the middle and the last four digits of an entry are one look-up each.
constexpr std::size_t below_ten_thousand = 10000;

std::array<char, 4 * below_ten_thousand> make_four_digit_texts() noexcept
{
    std::array<char, 4 * below_ten_thousand> texts{};
    for (std::size_t value = 0; value < below_ten_thousand; ++value) {
        std::memcpy(&texts[4 * value], &digit_pairs[2 * (value / 100)], 2);
        std::memcpy(&texts[4 * value + 2], &digit_pairs[2 * (value % 100)], 2);
    }
    return texts;
}

const std::array<char, 4 * below_ten_thousand> four_digit_texts = make_four_digit_texts();

// The four characters of `value` below 10^4, and the two of `value` below 100.
const char* four_digit_text(std::uint32_t value)
{
    return &four_digit_texts[std::size_t{4} * value];
}

const char* two_digit_text(std::uint32_t value)
{
    return &digit_pairs[std::size_t{2} * value];
}

// Writes `value` so that its text ends just before `end` and returns where
// it starts. All ten digits are stored, leading zeros too, and a minus sign
// before the start whether or not there is one: up to 11 bytes before the
// start are scratch for whatever is written there next.
char* put_entry_before(std::int32_t value, char* end)
{
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint32_t negative = bits >> 31;
    const std::uint32_t magnitude = (bits ^ (0U - negative)) + negative;
    // At most 10 digits: 2 on top (the magnitude is at most 2^31), then 4 and 4.
    const std::uint32_t top = magnitude / ten_to_the_8;
    const std::uint32_t rest = magnitude - top * ten_to_the_8;
    const std::uint32_t middle = rest / 10000;
    std::memcpy(end - 4, four_digit_text(rest - middle * 10000), 4);
    std::memcpy(end - 8, four_digit_text(middle), 4);
    std::memcpy(end - 10, two_digit_text(top), 2);
    char* const start = end - decimal_length(magnitude);
    start[-1] = '-';
    return start - negative;
}

// Without AVX2, the text of a row's entries, ready to be put together from
// the end back, formed in groups of four. For the entry k:
//   low_digits[k]: its last eight digits, with leading zeros, in text order;
//   top_digits[k]: its first two digits (of ten), with leading zeros, in the two low bytes;
//   lengths[k]: its number of digits;
//   advances[k]: the length of its text with the space after it: digits,
//   sign and space.
constexpr std::size_t group_size = 4;
constexpr std::size_t wide_group_size = 8;
static_assert(row_buffer_size % group_size == 0);
using entry_words = std::array<std::uint32_t, row_buffer_size>;
using entry_texts = std::array<std::array<char, 8>, row_buffer_size>;

#if defined(KHAYYAM_ROW_TEXT_SSE2)

// SSE2, the one vector instruction set every x86-64 processor has.
// Divisions by constants are multiplications by fixed-point reciprocals;
// the digits are formed in 16-bit lanes, eight groups of four at once.
void prepare_group(const row_entry* entries, std::array<char, 8>* low_digits, std::uint32_t* top_digits,
    std::uint32_t* lengths, std::uint32_t* advances)
{
    // x / 10^k in 32-bit lanes: even and odd lanes are multiplied apart.
    const auto divide = [](__m128i x, std::uint32_t reciprocal, int shift) {
        const __m128i multiplier = _mm_set1_epi32(static_cast<int>(reciprocal));
        const __m128i count = _mm_cvtsi32_si128(shift);
        const __m128i even = _mm_srl_epi64(_mm_mul_epu32(x, multiplier), count);
        const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), multiplier), count);
        return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    };
    // Two digits per 16-bit lane below 100: tens in the low byte, ones in the
    // high one. ones = x - 10 tens, so the word is (x << 8) - 2559 tens.
    const auto digit_pair = [](__m128i x) {
        const __m128i tens = _mm_mulhi_epu16(x, _mm_set1_epi16(6554));  // x / 10 below 100
        return _mm_sub_epi16(_mm_slli_epi16(x, 8), _mm_mullo_epi16(tens, _mm_set1_epi16(2559)));
    };

    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
    const __m128i sign = _mm_srai_epi32(value, 31);
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(value, sign), sign);

    // 10 digits at most: 2 on top (the magnitude is at most 2^31), then 4 and 4.
    const __m128i top = divide(magnitude, 1441151881, 57);  // 2^57 / 10^8, rounded up
    const __m128i hundred_million = _mm_set1_epi32(static_cast<int>(ten_to_the_8));
    const __m128i top_times_10_8 = _mm_or_si128(_mm_mul_epu32(top, hundred_million),
        _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(top, 32), hundred_million), 32));
    const __m128i rest = _mm_sub_epi32(magnitude, top_times_10_8);
    const __m128i middle = divide(rest, 3518437209U, 45);  // 2^45 / 10^4, rounded up
    // middle and 10^4 are below 2^15: one signed 16-bit product per lane.
    const __m128i bottom = _mm_sub_epi32(rest, _mm_madd_epi16(middle, _mm_set1_epi32(10000)));

    // Groups of four digits, one per 16-bit lane: middle0 bottom0 middle1 ...
    const __m128i groups = _mm_or_si128(middle, _mm_slli_epi32(bottom, 16));
    const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(groups, _mm_set1_epi16(5243)), 3);  // / 100
    const __m128i below_hundred = _mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
    const __m128i first_pairs = digit_pair(hundreds);
    const __m128i second_pairs = digit_pair(below_hundred);
    // Four digits a group, two groups an entry: eight bytes in text order.
    const __m128i ascii_zeros = _mm_set1_epi8('0');
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&low_digits[0]),
        _mm_or_si128(_mm_unpacklo_epi16(first_pairs, second_pairs), ascii_zeros));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&low_digits[2]),
        _mm_or_si128(_mm_unpackhi_epi16(first_pairs, second_pairs), ascii_zeros));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top_digits), _mm_or_si128(digit_pair(top), _mm_set1_epi32(0x3030)));

    // Digits: 1, and one more for each power of ten reached. SSE2 compares
    // signed lanes, so both sides are offset by 2^31.
    const __m128i sign_bit = _mm_set1_epi32(static_cast<int>(0x80000000U));
    const __m128i biased = _mm_xor_si128(magnitude, sign_bit);
    __m128i length = _mm_set1_epi32(1);
    for (std::size_t power = 1; power < powers_of_ten.size(); ++power) {
        const __m128i below = _mm_set1_epi32(static_cast<int>((powers_of_ten[power] - 1) ^ 0x80000000U));
        length = _mm_sub_epi32(length, _mm_cmpgt_epi32(biased, below));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lengths), length);
    // sign is -1 for a negative entry.
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(advances), _mm_sub_epi32(_mm_add_epi32(length, _mm_set1_epi32(1)), sign));
}

// The number of entries before the first 0 from index 1 on, four entries
// compared at a time.
std::size_t row_length(const row_buffer& row)
{
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t first = 0; first < row_buffer_size; first += group_size) {
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&row[first]));
        auto zeros = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(value, zero))));
        if (first == 0) {
            zeros &= ~1U;  // the margin
        }
        if (zeros != 0) {
            return first + static_cast<std::size_t>(std::countr_zero(zeros)) - 1;
        }
    }
    return max_row_entries;
}

#if defined(KHAYYAM_ROW_TEXT_AVX2)

bool processor_has_avx2() noexcept
{
#if defined(_MSC_VER)
    std::array<int, 4> registers{};
    __cpuid(registers.data(), 0);
    if (registers[0] < 7) {
        return false;
    }
    __cpuid(registers.data(), 1);
    const bool saves_wide_registers = (registers[2] & (1 << 27)) != 0 && (_xgetbv(0) & 6) == 6;
    __cpuidex(registers.data(), 7, 0);
    return saves_wide_registers && (registers[1] & (1 << 5)) != 0;
#else
    return __builtin_cpu_supports("avx2") != 0;
#endif
}

const bool has_avx2 = processor_has_avx2();

// The wide path's vector constants, one 32-byte row each, read from memory
// where they are used. GCC rebuilds a vector constant whose value it can
// see: products by a constant become chains of shifts and additions,
// comparisons a minimum and an equality test, and constants are built again
// inside the loop; all slower than the instruction asked for. So the table
// is read through an address the compiler cannot follow (see wide()).
enum wide_constant : std::size_t {
    reciprocal_of_10_4,  // 2^45 / 10^4, rounded up
    ten_thousand,
    reciprocal_of_625,  // 2^23 / 625, rounded up, in 16-bit lanes
    reciprocal_of_10,   // 2^16 / 10, rounded up, in 16-bit lanes: x / 10 below 10^4
    reciprocal_of_100,  // 2^19 / 100, rounded up, in 16-bit lanes: x / 100 below 10^4
    ten,                // in 16-bit lanes
    tens_to_ones,       // 2559 = 10 * 256 - 1, in 16-bit lanes
    ascii_zeros,
    // The rest in 16-bit lanes, for the packed entries.
    two_16,
    text_start_base_16,                      // for even, odd k (see entry_record)
    sign_place_16,                           // for even, odd k
    half_thresholds_16,                      // 3 rows: 10, 100 and 1000, halved, less 1
    thresholds_16 = half_thresholds_16 + 3,  // 4 rows: 1, 10, 100 and 1000, less 1
    wide_constant_count = thresholds_16 + 4
};

using wide_constant_row = std::array<std::uint32_t, wide_group_size>;

constexpr wide_constant_row every_lane(std::uint32_t value)
{
    wide_constant_row row{};
    row.fill(value);
    return row;
}

constexpr wide_constant_row every_16_bit_lane(std::uint32_t value)
{
    return every_lane(value * 0x10001U);
}

// Where the space after the digits and the minus sign stand in the halves
// a record is shuffled from (see entry_record), for even and odd k.
constexpr std::array<std::uint32_t, 2> space_places{8, 0};
constexpr std::array<std::uint32_t, 2> sign_places{13, 5};
constexpr std::array<std::uint32_t, 2> top_digit_places{14, 6};

// A 16-bit lane for even k, then one for odd k.
constexpr wide_constant_row every_16_bit_lane_pair(std::array<std::uint32_t, 2> values)
{
    return every_lane(values[0] | values[1] << 16);
}

alignas(32) constexpr std::array<wide_constant_row, wide_constant_count> wide_constants = [] {
    std::array<wide_constant_row, wide_constant_count> rows{};
    rows[reciprocal_of_10_4] = every_lane(3518437209U);
    rows[ten_thousand] = every_lane(10000);
    rows[reciprocal_of_625] = every_16_bit_lane(13422);
    rows[reciprocal_of_10] = every_16_bit_lane(6554);
    rows[reciprocal_of_100] = every_16_bit_lane(5243);
    rows[ten] = every_16_bit_lane(10);
    rows[tens_to_ones] = every_16_bit_lane(2559);
    rows[ascii_zeros] = every_lane(0x30303030U);
    rows[two_16] = every_16_bit_lane(2);
    // The text starts advance bytes before the byte after the space, plus
    // 16 to stay positive: a byte shuffle reads its indices modulo 16.
    rows[text_start_base_16] = every_16_bit_lane_pair({16 + space_places[0] + 1, 16 + space_places[1] + 1});
    rows[sign_place_16] = every_16_bit_lane_pair(sign_places);
    for (std::size_t power = 1; power <= 3; ++power) {
        rows[half_thresholds_16 + power - 1] = every_16_bit_lane(powers_of_ten[power] / 2 - 1);
    }
    for (std::size_t power = 0; power <= 3; ++power) {
        rows[thresholds_16 + power] = every_16_bit_lane(powers_of_ten[power] - 1);
    }
    return rows;
}();

KHAYYAM_TARGET_AVX2 __m256i load_wide(const void* constant)
{
    return _mm256_load_si256(static_cast<const __m256i*>(constant));
}

// The table's address is hidden at each use, so that the compiler reads
// each constant where it is used rather than copying the table to the stack
// before the loop. `offset` picks a row of a constant that has several.
KHAYYAM_TARGET_AVX2 __m256i wide(wide_constant row, std::size_t offset = 0)
{
    const wide_constant_row* rows = wide_constants.data();
#if defined(__GNUC__)
    asm("" : "+r"(rows));
#endif
    return load_wide(&rows[row + offset]);
}

// Two digits per 16-bit lane below 100, tens in the low byte: with
// tens = x / 10, the ones are x - 10 tens, so the word is (x << 8) - 2559 tens.
KHAYYAM_TARGET_AVX2 __m256i digit_pair_wide(__m256i x)
{
    const __m256i tens = _mm256_mulhi_epu16(x, wide(reciprocal_of_10));
    return _mm256_sub_epi16(_mm256_slli_epi16(x, 8), _mm256_mullo_epi16(tens, wide(tens_to_ones)));
}

// With AVX2 every entry becomes one 16-byte record that begins with its
// text: the minus sign if any, the digits and the space. The bytes after
// the text are scratch, which the next entry's record overwrites, so the
// records put one after the other, each moved on by its entry's length,
// make the line. The lengths are kept apart, a byte per entry, and read
// eight at a time as the line is put together: read from each record, one
// load more per entry, they made that loop about 40 % slower.
//
// The entries of a group of eight stand in 32-bit lanes as loaded: 0 to 3
// in the low half of a register, 4 to 7 in the high half. So the records of
// entries k and k + 4 are made together, one in each half, by one byte
// shuffle from a register whose halves hold all the text: the eight low
// digits where unpacking left them, the other eight bytes blended in. Byte
// shuffles read their indices modulo 16, so the text may run on from byte
// 15 to byte 0:
//   even k: low digits at 0-7, space at 8, sign at 13, top digits at 14-15
//   odd k:  space at 0, sign at 5, top digits at 6-7, low digits at 8-15
// The two records are stored side by side: a group's records stand in the
// order of its entries 0, 4, 1, 5, 2, 6, 3, 7.
using entry_record = std::array<char, 16>;
// Whole groups: the last one runs past the row buffer's end.
constexpr std::size_t wide_groups = (row_buffer_size + wide_group_size - 1) / wide_group_size;
using entry_records = std::array<entry_record, wide_groups * wide_group_size>;
using entry_advances = std::array<unsigned char, wide_groups * wide_group_size>;
constexpr std::size_t last_wide_group = row_buffer_size - wide_group_size;

// Where the record of entry j of a group stands among the group's records.
constexpr std::size_t record_place(std::size_t j)
{
    return 2 * (j % 4) + j / 4;
}

// Byte selections from registers of two groups packed into 16-bit lanes:
// in each half, lanes 0 to 3 hold lanes 0 to 3 of the first group's half,
// lanes 4 to 7 those of the second. Indexed by the group's place in the
// pair (0 or 1), then by k or by a pair of k. -1 selects 0.
using byte_shuffle = std::array<std::int8_t, 32>;

// The shuffles whose byte i of either half is source_byte(lane_byte, i), for
// lane_byte the first byte of the packed lane of each k.
template <std::size_t k_count, typename SourceByte>
constexpr std::array<std::array<byte_shuffle, k_count>, 2> packed_shuffles(SourceByte source_byte)
{
    std::array<std::array<byte_shuffle, k_count>, 2> shuffles{};
    for (std::size_t place = 0; place < shuffles.size(); ++place) {
        for (std::size_t k = 0; k < k_count; ++k) {
            for (std::size_t byte = 0; byte < shuffles[place][k].size(); ++byte) {
                shuffles[place][k][byte] = static_cast<std::int8_t>(source_byte(2 * (4 * place), k, byte % 16));
            }
        }
    }
    return shuffles;
}

// The top two digits of entries 4j to 4j + 3 (k = 2j and 2j + 1), into
// their places for even and odd k.
alignas(32) constexpr auto top_digit_shuffles = packed_shuffles<2>(
    [](std::size_t first_lane_byte, std::size_t j, std::size_t in_half) {
        for (std::size_t odd = 0; odd < 2; ++odd) {
            const std::size_t digit = in_half - top_digit_places[odd];
            if (digit < 2) {
                return static_cast<int>(first_lane_byte + 2 * (2 * j + odd) + digit);
            }
        }
        return -1;
    });

// The packed 16-bit lane that says where the text starts: its low byte for
// the text's first byte (the minus sign's place, for a negative entry), its
// high byte for the rest. Spread over the record and added to
// record_positions, it gives the shuffle that moves the text to the front.
alignas(32) constexpr auto text_start_spreads = packed_shuffles<4>(
    [](std::size_t first_lane_byte, std::size_t k, std::size_t in_record) {
        return static_cast<int>(first_lane_byte + 2 * k + (in_record == 0 ? 0 : 1));
    });

alignas(32) constexpr std::array<std::int8_t, 32> record_positions = [] {
    std::array<std::int8_t, 32> positions{};
    for (std::size_t byte = 0; byte < 32; ++byte) {
        positions[byte] = static_cast<std::int8_t>(byte % 16);
    }
    return positions;
}();

// The bytes blended in besides the top digits: the spaces and signs, and
// '0' to add to the top digits.
alignas(32) constexpr std::array<char, 32> top_frame = [] {
    std::array<char, 32> frame{};
    for (std::size_t byte = 0; byte < 32; ++byte) {
        const std::size_t in_half = byte % 16;
        for (std::size_t odd = 0; odd < 2; ++odd) {
            if (in_half == space_places[odd]) {
                frame[byte] = ' ';
            } else if (in_half == sign_places[odd]) {
                frame[byte] = '-';
            } else if (in_half - top_digit_places[odd] < 2) {
                frame[byte] = '0';
            }
        }
    }
    return frame;
}();

// Puts the records of `count` groups of eight entries, one after the other
// from entry `first`, into `records`, and their advances into `advances`. Each step is taken for every group before
// the next step: the groups' work is independent, so the processor can
// overlap one group's products with another's shuffles.
// The loops over the groups are unrolled, so that the steps of different
// groups stand side by side in the code.
// `g` names the group's index and cannot be put in parentheses.
#if defined(__GNUC__)
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define KHAYYAM_FOR_EACH_GROUP(g) _Pragma("GCC unroll 4") for (std::size_t g = 0; g < count; ++g)
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define KHAYYAM_FOR_EACH_PAIR(p) _Pragma("GCC unroll 4") for (std::size_t p = 0; p < (count + 1) / 2; ++p)
#else
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define KHAYYAM_FOR_EACH_GROUP(g) for (std::size_t g = 0; g < count; ++g)
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define KHAYYAM_FOR_EACH_PAIR(p) for (std::size_t p = 0; p < (count + 1) / 2; ++p)
#endif

template <std::size_t count>
KHAYYAM_TARGET_AVX2 void prepare_wide_groups(
    const row_buffer& row, std::size_t first, entry_records& records, entry_advances& advances)
{
    const auto first_of = [first](std::size_t group) {
        return first + group * wide_group_size;
    };
    // sign is -1 for a negative entry. Of a group that runs past the row
    // buffer's end, the entries beyond it are taken as 0.
    __m256i sign[count];
    __m256i magnitude[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        const row_entry* const entries = &row[first_of(g)];
        const __m256i value =
            first_of(g) <= last_wide_group
                ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries))
                : _mm256_maskload_epi32(
                      entries, _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(row_buffer_size - first_of(g))),
                                   _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        sign[g] = _mm256_srai_epi32(value, 31);
        // The absolute value of -2^31 is itself, which read unsigned is 2^31.
        magnitude[g] = _mm256_abs_epi32(value);
    }

    // 10 digits at most, 2 + 4 + 4. The magnitude is at most 2^31, so its
    // product with the reciprocal of 10^4 needs 64 bits: even and odd lanes
    // are multiplied apart.
    const __m256i reciprocal = wide(reciprocal_of_10_4);
    __m256i even_quotients[count];
    __m256i odd_quotients[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        even_quotients[g] = _mm256_srli_epi64(_mm256_mul_epu32(magnitude[g], reciprocal), 45);
    }
    KHAYYAM_FOR_EACH_GROUP (g) {
        odd_quotients[g] = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(magnitude[g], 32), reciprocal), 13);
    }
    __m256i above_bottom[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        above_bottom[g] = _mm256_blend_epi32(even_quotients[g], odd_quotients[g], 0xAA);
    }
    __m256i bottom[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        bottom[g] = _mm256_sub_epi32(magnitude[g], _mm256_mullo_epi32(above_bottom[g], wide(ten_thousand)));
    }
    // above_bottom is below 2^18: divided by 16, then by 625 in 16 bits.
    __m256i top[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        top[g] =
            _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi32(above_bottom[g], 4), wide(reciprocal_of_625)), 7);
    }
    // The middle and bottom four digits in 16-bit lanes, middle0 bottom0
    // middle1 ...; top and 10^4 fit in 16 bits: one signed 16-bit product.
    __m256i digit_groups[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        const __m256i middle = _mm256_sub_epi32(above_bottom[g], _mm256_madd_epi16(top[g], wide(ten_thousand)));
        digit_groups[g] = _mm256_or_si256(middle, _mm256_slli_epi32(bottom[g], 16));
    }

    // The four digits of each 16-bit lane, in text order.
    __m256i hundreds[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        hundreds[g] = _mm256_srli_epi16(_mm256_mulhi_epu16(digit_groups[g], wide(reciprocal_of_100)), 3);
    }
    __m256i tens[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        tens[g] = _mm256_mulhi_epu16(digit_groups[g], wide(reciprocal_of_10));  // x / 10 below 10^4
    }
    __m256i first_pairs[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        first_pairs[g] = digit_pair_wide(hundreds[g]);
    }
    // The tens digit is tens - 10 hundreds, the ones digit x - 10 tens.
    __m256i second_pairs[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        second_pairs[g] = _mm256_sub_epi16(
            _mm256_sub_epi16(_mm256_slli_epi16(digit_groups[g], 8), _mm256_mullo_epi16(tens[g], wide(tens_to_ones))),
            _mm256_mullo_epi16(hundreds[g], wide(ten)));
    }
    // Unpacking works within each half: the eight low digits of lanes 0
    // and 1 of each half in one register, of lanes 2 and 3 in the other.
    __m256i low_digits_01[count];
    __m256i low_digits_23[count];
    KHAYYAM_FOR_EACH_GROUP (g) {
        low_digits_01[g] = _mm256_or_si256(_mm256_unpacklo_epi16(first_pairs[g], second_pairs[g]), wide(ascii_zeros));
        low_digits_23[g] = _mm256_or_si256(_mm256_unpackhi_epi16(first_pairs[g], second_pairs[g]), wide(ascii_zeros));
    }

    // What each entry needs besides its low digits: its advance, its top
    // two digits and where its text starts. Two groups are packed into 16-bit
    // lanes (a group by itself with itself) and worked out sixteen entries at
    // a time. Packing saturates at 2^15 - 1, above every threshold compared
    // with, so a saturated value still passes them all. The magnitude is
    // halved first, as 2^31 is negative in a signed lane; halving keeps the
    // comparisons with 10, 100 and 1000 exact, as they are even.
    constexpr std::size_t pairs = (count + 1) / 2;
    __m256i text_starts[pairs];
    __m256i top_digits[pairs];
    KHAYYAM_FOR_EACH_PAIR (p) {
        const std::size_t a = 2 * p;
        const std::size_t b = std::min(a + 1, count - 1);
        const __m256i halves =
            _mm256_packs_epi32(_mm256_srli_epi32(magnitude[a], 1), _mm256_srli_epi32(magnitude[b], 1));
        const __m256i quotients = _mm256_packs_epi32(above_bottom[a], above_bottom[b]);
        const __m256i tops = _mm256_packs_epi32(top[a], top[b]);
        const __m256i signs = _mm256_packs_epi32(sign[a], sign[b]);
        // The advance: digits, sign and space. 2 (one digit and the space),
        // and one more for each power of ten reached.
        __m256i advance = wide(two_16);
        for (std::size_t t = 0; t < 3; ++t) {
            advance = _mm256_sub_epi16(advance, _mm256_cmpgt_epi16(halves, wide(half_thresholds_16, t)));
        }
        for (std::size_t t = 0; t < 4; ++t) {
            advance = _mm256_sub_epi16(advance, _mm256_cmpgt_epi16(quotients, wide(thresholds_16, t)));
        }
        for (std::size_t t = 0; t < 2; ++t) {
            advance = _mm256_sub_epi16(advance, _mm256_cmpgt_epi16(tops, wide(thresholds_16, t)));
        }
        // A negative entry has one byte more, and starts one byte earlier.
        const __m256i text_start = _mm256_add_epi16(_mm256_sub_epi16(wide(text_start_base_16), advance), signs);
        advance = _mm256_sub_epi16(advance, signs);
        const __m256i first_byte = _mm256_blendv_epi8(text_start, wide(sign_place_16), signs);
        text_starts[p] = _mm256_or_si256(first_byte, _mm256_slli_epi16(text_start, 8));
        top_digits[p] = digit_pair_wide(tops);
        // The advances in entry order, a byte each: the halves hold the
        // entries 0 to 3 and 4 to 7 of each group.
        const __m128i first_entries = _mm256_castsi256_si128(advance);
        const __m128i last_entries = _mm256_extracti128_si256(advance, 1);
        const __m128i in_order = _mm_packus_epi16(
            _mm_unpacklo_epi64(first_entries, last_entries), _mm_unpackhi_epi64(first_entries, last_entries));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&advances[first_of(a)]), in_order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&advances[first_of(b)]), _mm_unpackhi_epi64(in_order, in_order));
    }

    // The top digits, spaces and signs for k = 0, 1 and for k = 2, 3.
    __m256i top_halves[count][2];
    KHAYYAM_FOR_EACH_GROUP (g) {
        for (std::size_t j = 0; j < 2; ++j) {
            top_halves[g][j] =
                _mm256_or_si256(_mm256_shuffle_epi8(top_digits[g / 2], load_wide(top_digit_shuffles[g % 2][j].data())),
                    load_wide(top_frame.data()));
        }
    }
    // The records of entries k and k + 4 in one register, k = 0 to 3.
    const __m256i positions = load_wide(record_positions.data());
    for (std::size_t k = 0; k < 4; ++k) {
        KHAYYAM_FOR_EACH_GROUP (g) {
            const __m256i low_digits = k < 2 ? low_digits_01[g] : low_digits_23[g];
            const __m256i text = k % 2 == 0 ? _mm256_blend_epi32(low_digits, top_halves[g][k / 2], 0xCC)
                                            : _mm256_blend_epi32(low_digits, top_halves[g][k / 2], 0x33);
            const __m256i to_front = _mm256_add_epi8(
                _mm256_shuffle_epi8(text_starts[g / 2], load_wide(text_start_spreads[g % 2][k].data())), positions);
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(&records[first_of(g) + 2 * k]), _mm256_shuffle_epi8(text, to_front));
        }
    }
}

#undef KHAYYAM_FOR_EACH_GROUP
#undef KHAYYAM_FOR_EACH_PAIR

// The records and advances of entries 0 (the margin) to `entries`, and of
// the rest of the group that holds the last of them, in groups of eight,
// four groups at a time.
KHAYYAM_TARGET_AVX2 void prepare_row_wide(
    const row_buffer& row, std::size_t entries, entry_records& records, entry_advances& advances)
{
    constexpr std::size_t batch = 4;
    std::size_t first = 0;
    for (; first + (batch - 1) * wide_group_size <= entries; first += batch * wide_group_size) {
        prepare_wide_groups<batch>(row, first, records, advances);
    }
    for (; first <= entries; first += wide_group_size) {
        prepare_wide_groups<1>(row, first, records, advances);
    }
}

// Lanes of -1 where the eight entries from `first` are 0. The margin is 0
// but ends nothing.
KHAYYAM_TARGET_AVX2 __m256i zeros_from(const row_buffer& row, std::size_t first)
{
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&row[first]));
    const __m256i margin = _mm256_setr_epi32(first == 0 ? 1 : 0, 0, 0, 0, 0, 0, 0, 0);
    return _mm256_cmpeq_epi32(_mm256_or_si256(values, margin), _mm256_setzero_si256());
}

// row_length with AVX2: a 0 inside a long row is rare, so 32 entries are
// tested at once, and only a block that has one is searched. The last
// block is moved back to end with the row.
KHAYYAM_TARGET_AVX2 std::size_t row_length_wide(const row_buffer& row)
{
    constexpr std::size_t block_size = 4 * wide_group_size;
    for (std::size_t block = 0; block < row_buffer_size; block += block_size) {
        const auto first_of = [block](std::size_t k) {
            return std::min(block + k * wide_group_size, last_wide_group);
        };
        const __m256i any = _mm256_or_si256(_mm256_or_si256(zeros_from(row, first_of(0)), zeros_from(row, first_of(1))),
            _mm256_or_si256(zeros_from(row, first_of(2)), zeros_from(row, first_of(3))));
        if (_mm256_testz_si256(any, any) != 0) {
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const auto lanes =
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(zeros_from(row, first_of(k)))));
            if (lanes != 0) {
                return first_of(k) + static_cast<std::size_t>(std::countr_zero(lanes)) - 1;
            }
        }
    }
    return max_row_entries;
}

KHAYYAM_TARGET_AVX2 std::string_view put_row_wide(const row_buffer& row, row_line& line)
{
    const std::size_t entries = row_length_wide(row);
    // Every record and advance up to `entries` is written before it is read.
    alignas(64) entry_records records;
    alignas(8) entry_advances advances;
    prepare_row_wide(row, entries, records, advances);

    // The margin's text is laid first, then left out of the line.
    char* const start = line.data() + advances[0];
    char* cursor = line.data();
    std::size_t group = 0;
    for (; group + wide_group_size <= entries + 1; group += wide_group_size) {
        // Eight advances, the first in the lowest byte (x86 is little-endian).
        std::uint64_t eight_advances = 0;
        std::memcpy(&eight_advances, &advances[group], sizeof eight_advances);
        for (std::size_t j = 0; j < wide_group_size; ++j) {
            const entry_record& record = records[group + record_place(j)];
            std::memcpy(cursor, record.data(), record.size());
            cursor += eight_advances & 0xFFU;
            eight_advances >>= 8;
        }
    }
    for (std::size_t j = 0; group + j <= entries; ++j) {
        const entry_record& record = records[group + record_place(j)];
        std::memcpy(cursor, record.data(), record.size());
        cursor += advances[group + j];
    }
    *cursor++ = '\n';
    return {start, static_cast<std::size_t>(cursor - start)};
}

#endif

#else

std::size_t row_length(const row_buffer& row)
{
    std::size_t entries = 0;
    while (entries < max_row_entries && row[entries + 1] != 0) {
        ++entries;
    }
    return entries;
}

void prepare_group(const row_entry* entries, std::array<char, 8>* low_digits, std::uint32_t* top_digits,
    std::uint32_t* lengths, std::uint32_t* advances)
{
    for (std::size_t k = 0; k < group_size; ++k) {
        const auto bits = static_cast<std::uint32_t>(entries[k]);
        const std::uint32_t negative = bits >> 31;
        const std::uint32_t magnitude = (bits ^ (0U - negative)) + negative;
        const std::uint32_t top = magnitude / ten_to_the_8;
        const std::uint32_t rest = magnitude - top * ten_to_the_8;
        std::memcpy(&low_digits[k][0], four_digit_text(rest / 10000), 4);
        std::memcpy(&low_digits[k][4], four_digit_text(rest % 10000), 4);
        top_digits[k] = 0;
        std::memcpy(&top_digits[k], two_digit_text(top), 2);
        lengths[k] = static_cast<std::uint32_t>(decimal_length(magnitude));
        advances[k] = lengths[k] + negative + 1;
    }
}

#endif

}  // namespace

char* format_int32(std::int32_t value, char* out)
{
    std::array<char, 16> scratch{};
    char* const end = scratch.data() + scratch.size();
    const char* const start = put_entry_before(value, end);
    const auto length = static_cast<std::size_t>(end - start);
    std::memcpy(out, start, length);
    return out + length;
}

std::string_view format_row_line(const row_buffer& row, row_line& line)
{
#if defined(KHAYYAM_ROW_TEXT_AVX2)
    if (has_avx2) {
        return put_row_wide(row, line);
    }
#endif
    const std::size_t entries = row_length(row);

    // Every element up to `entries` is written before it is read.
    entry_texts low_digits;
    entry_words top_digits;
    entry_words lengths;
    entry_words advances;
    for (std::size_t first = 0; first <= entries; first += group_size) {
        prepare_group(&row[first], &low_digits[first], &top_digits[first], &lengths[first], &advances[first]);
    }

    // Written from the end back, so that every entry's end is known before
    // its length. All ten digits are stored, and the leading zeros left to
    // be overwritten by what stands before the entry. Every store is placed
    // from the entry's end, and the end moves by one subtraction: no store
    // waits for the one before.
    char* const end = line.data() + line.size();
    char* cursor = end;
    *--cursor = '\n';
    for (std::size_t i = entries; i > 0; --i) {
        char* const digits_end = cursor - 1;
        *digits_end = ' ';
        std::memcpy(digits_end - 8, low_digits[i].data(), 8);
        std::memcpy(digits_end - 10, &top_digits[i], 2);
        digits_end[-1 - static_cast<std::ptrdiff_t>(lengths[i])] = '-';
        cursor -= advances[i];
    }
    return {cursor, static_cast<std::size_t>(end - cursor)};
}

}  // namespace khayyam
