#include "row_text.h"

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

// The text of a row's entries, ready to be put together from the end back.
// Formed in groups of four, or eight with AVX2. For the entry k:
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

KHAYYAM_TARGET_AVX2 __m256i divide_wide(__m256i x, std::uint32_t reciprocal, int shift)
{
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(reciprocal));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(x, multiplier), count);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), multiplier), count);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

KHAYYAM_TARGET_AVX2 __m256i digit_pair_wide(__m256i x)
{
    const __m256i tens = _mm256_mulhi_epu16(x, _mm256_set1_epi16(6554));
    return _mm256_sub_epi16(_mm256_slli_epi16(x, 8), _mm256_mullo_epi16(tens, _mm256_set1_epi16(2559)));
}

// prepare_group for eight entries in the 256-bit registers of AVX2: the
// same steps, each on twice the lanes.
KHAYYAM_TARGET_AVX2 void prepare_wide_group(const row_entry* entries, std::array<char, 8>* low_digits,
    std::uint32_t* top_digits, std::uint32_t* lengths, std::uint32_t* advances)
{
    const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries));
    const __m256i sign = _mm256_srai_epi32(value, 31);
    const __m256i magnitude = _mm256_sub_epi32(_mm256_xor_si256(value, sign), sign);

    const __m256i top = divide_wide(magnitude, 1441151881, 57);
    const __m256i rest =
        _mm256_sub_epi32(magnitude, _mm256_mullo_epi32(top, _mm256_set1_epi32(static_cast<int>(ten_to_the_8))));
    const __m256i middle = divide_wide(rest, 3518437209U, 45);
    const __m256i bottom = _mm256_sub_epi32(rest, _mm256_madd_epi16(middle, _mm256_set1_epi32(10000)));

    const __m256i groups = _mm256_or_si256(middle, _mm256_slli_epi32(bottom, 16));
    const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(groups, _mm256_set1_epi16(5243)), 3);
    const __m256i below_hundred = _mm256_sub_epi16(groups, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
    const __m256i first_pairs = digit_pair_wide(hundreds);
    const __m256i second_pairs = digit_pair_wide(below_hundred);
    // Unpacking works within each half: entries 0, 1 and 4, 5 in one
    // register, 2, 3 and 6, 7 in the other.
    const __m256i ascii_zeros = _mm256_set1_epi8('0');
    const __m256i low_half = _mm256_or_si256(_mm256_unpacklo_epi16(first_pairs, second_pairs), ascii_zeros);
    const __m256i high_half = _mm256_or_si256(_mm256_unpackhi_epi16(first_pairs, second_pairs), ascii_zeros);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(&low_digits[0]), _mm256_permute2x128_si256(low_half, high_half, 0x20));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(&low_digits[4]), _mm256_permute2x128_si256(low_half, high_half, 0x31));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(top_digits), _mm256_or_si256(digit_pair_wide(top), _mm256_set1_epi32(0x3030)));

    const __m256i biased = _mm256_xor_si256(magnitude, _mm256_set1_epi32(static_cast<int>(0x80000000U)));
    __m256i length = _mm256_set1_epi32(1);
    for (std::size_t power = 1; power < powers_of_ten.size(); ++power) {
        const __m256i below = _mm256_set1_epi32(static_cast<int>((powers_of_ten[power] - 1) ^ 0x80000000U));
        length = _mm256_sub_epi32(length, _mm256_cmpgt_epi32(biased, below));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lengths), length);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(advances), _mm256_sub_epi32(_mm256_add_epi32(length, _mm256_set1_epi32(1)), sign));
}

// The texts of entries 0 to `entries`: 0 to 3 as a group of four, the rest
// in groups of eight.
KHAYYAM_TARGET_AVX2 void prepare_row_wide(const row_buffer& row, std::size_t entries, entry_texts& low_digits,
    entry_words& top_digits, entry_words& lengths, entry_words& advances)
{
    static_assert((row_buffer_size - group_size) % wide_group_size == 0);
    prepare_group(&row[0], &low_digits[0], &top_digits[0], &lengths[0], &advances[0]);
    for (std::size_t first = group_size; first <= entries; first += wide_group_size) {
        prepare_wide_group(&row[first], &low_digits[first], &top_digits[first], &lengths[first], &advances[first]);
    }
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
    const std::size_t entries = row_length(row);

    // Every element up to `entries` is written before it is read.
    entry_texts low_digits;
    entry_words top_digits;
    entry_words lengths;
    entry_words advances;
#if defined(KHAYYAM_ROW_TEXT_AVX2)
    if (has_avx2) {
        prepare_row_wide(row, entries, low_digits, top_digits, lengths, advances);
    } else
#endif
    {
        for (std::size_t first = 0; first <= entries; first += group_size) {
            prepare_group(&row[first], &low_digits[first], &top_digits[first], &lengths[first], &advances[first]);
        }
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
