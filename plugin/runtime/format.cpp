// The runtime's formatted output, which also serves wsprintfA: the C
// library's printf conversions. Floating-point values are converted from
// their exact binary value with integer arithmetic alone, so their text is
// the correctly rounded one and never depends on the FPU's precision or
// rounding control, which belong to the host.
#include "plugin/runtime/format.h"

#include <climits>
#include <cstdint>
#include <cwchar>
#include <string_view>
#include <type_traits>

#include "hostapi/mazovia.h"

namespace {

// The text goes into the caller's buffer as far as it has room, and every
// character of it is counted. It never grows past INT_MAX characters: a
// field that would take it there is not written, formatting stops, and the
// call answers -1, as the C library's does.
class Sink {
public:
    Sink(char *buf, size_t cap) : buf_(buf), cap_(cap) {}

    // Whether n more characters keep the text within INT_MAX; if not, the
    // text has failed.
    bool reserve(uint64_t n)
    {
        if (n <= static_cast<uint64_t>(INT_MAX) - len_)
            return true;
        failed_ = true;
        return false;
    }
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }
    size_t length() const { return len_; }

    void put(char c)
    {
        if (len_ + 1 < cap_)
            buf_[len_] = c;
        ++len_;
    }
    void write(const char *s, size_t n)
    {
        for (size_t i = 0; i < n && len_ + i + 1 < cap_; ++i)
            buf_[len_ + i] = s[i];
        len_ += n;
    }
    // n is within what reserve allowed.
    void fill(char c, uint64_t n)
    {
        for (size_t i = len_; i + 1 < cap_ && i - len_ < n; ++i)
            buf_[i] = c;
        len_ += static_cast<size_t>(n);
    }
    int finish()
    {
        if (cap_ != 0)
            buf_[len_ + 1 < cap_ ? len_ : cap_ - 1] = '\0';
        return failed_ ? -1 : static_cast<int>(len_);
    }

private:
    char *buf_;
    size_t cap_;
    size_t len_ = 0;
    bool failed_ = false;
};

struct FieldFormat {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1; // -1: none given
};

// Starts a field: its prefix (sign, "0x"), `zeros` zeros, and room for a
// body of bodyLength characters, which the caller writes next. Spaces up to
// the width go before the field, or after it when it is left-justified
// (*after, for the caller to write last); the 0 flag turns the spaces before
// it into zeros after the prefix. Writes nothing and answers false when the
// field would take the text past INT_MAX.
bool beginField(Sink &out, const FieldFormat &field, const char *prefix, uint64_t zeros,
                uint64_t bodyLength, uint64_t *after)
{
    size_t prefixLength = 0;
    while (prefix[prefixLength])
        ++prefixLength;
    uint64_t length = prefixLength + zeros + bodyLength;
    uint64_t width = static_cast<uint64_t>(field.width);
    uint64_t pad = width > length ? width - length : 0;
    if (!out.reserve(length + pad))
        return false;
    *after = field.left ? pad : 0;
    if (!field.left && !field.zero)
        out.fill(' ', pad);
    out.write(prefix, prefixLength);
    out.fill('0', zeros + (!field.left && field.zero ? pad : 0));
    return true;
}

int toDigits(uint64_t v, unsigned base, bool upper, char *end)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    do {
        *--end = digits[v % base];
        v /= base;
        ++n;
    } while (v);
    return n;
}

void formatInteger(Sink &out, FieldFormat field, uint64_t magnitude, const char *sign, unsigned base,
                   bool upper)
{
    char digits[24];
    char *end = digits + sizeof digits;
    int n = field.precision == 0 && magnitude == 0 ? 0 : toDigits(magnitude, base, upper, end);
    uint64_t zeros = field.precision > n ? static_cast<uint64_t>(field.precision - n) : 0;
    if (field.precision >= 0)
        field.zero = false;
    const char *prefix = sign;
    if (field.alt && base == 16 && magnitude != 0)
        prefix = upper ? "0X" : "0x";
    // %#o: the first digit is a 0, also when the value and the precision
    // are both 0.
    if (field.alt && base == 8 && zeros == 0 && (n == 0 || end[-n] != '0'))
        zeros = 1;
    uint64_t after;
    if (!beginField(out, field, prefix, zeros, static_cast<uint64_t>(n), &after))
        return;
    out.write(end - n, static_cast<size_t>(n));
    out.fill(' ', after);
}

// ---- Floating point

// A floating-point argument taken apart. A finite value is m · 2^e; for %a
// it is lead.frac (hexadecimal, frac of `nibbles` digits) · 2^hexExponent.
struct Binary {
    bool negative = false, nan = false, inf = false;
    uint64_t m = 0;
    int e = 0;
    unsigned lead = 0;
    uint64_t frac = 0;
    int nibbles = 0;
    int hexExponent = 0;
};

Binary fromDouble(double v)
{
    uint64_t bits;
    __builtin_memcpy(&bits, &v, sizeof bits);
    Binary b;
    b.negative = bits >> 63;
    int field = static_cast<int>(bits >> 52 & 0x7FF);
    uint64_t fraction = bits & ((1ULL << 52) - 1);
    if (field == 0x7FF) {
        b.nan = fraction != 0;
        b.inf = !b.nan;
        return b;
    }
    b.frac = fraction;
    b.nibbles = 13;
    if (field == 0) { // zero or subnormal: 0.frac · 2^-1022
        b.m = fraction;
        b.e = -1074;
        b.hexExponent = fraction ? -1022 : 0;
    } else {
        b.m = fraction | 1ULL << 52;
        b.e = field - 1075;
        b.lead = 1;
        b.hexExponent = field - 1023;
    }
    return b;
}

// The platform's long double: the x87's 80-bit format, whose 64-bit
// significand has its leading bit written out. %a shows its first four bits
// as the leading digit, as the C library does for this format.
Binary fromLongDouble(long double v)
{
    if constexpr (__LDBL_MANT_DIG__ == 53) {
        return fromDouble(static_cast<double>(v));
    } else {
        static_assert(__LDBL_MANT_DIG__ == 64, "long double is the x87's 80-bit format");
        unsigned char bytes[10];
        __builtin_memcpy(bytes, &v, sizeof bytes);
        uint64_t significand;
        __builtin_memcpy(&significand, bytes, sizeof significand);
        unsigned top = bytes[8] | bytes[9] << 8;
        Binary b;
        b.negative = top >> 15;
        int field = static_cast<int>(top & 0x7FFF);
        if (field == 0x7FFF) {
            b.nan = (significand << 1) != 0;
            b.inf = !b.nan;
            return b;
        }
        int biased = field ? field : 1; // a subnormal has the smallest normal exponent
        b.m = significand;
        b.e = biased - 16383 - 63;
        b.lead = static_cast<unsigned>(significand >> 60);
        b.frac = significand & ((1ULL << 60) - 1);
        b.nibbles = 15;
        b.hexExponent = significand ? biased - 16383 - 3 : 0;
        return b;
    }
}

// Room for the digits of any long double, and so of any double: its
// integer part is below 2^16384, at most 4933 decimal digits, kept in limbs
// of nine digits; its fraction has at most 16445 bits (the smallest
// subnormal's), kept in 32-bit words. A number has one or the other: when
// its integer part is small enough to need no room here, it is kept aside.
constexpr int kIntegerBits = 16384;
constexpr int kFractionBits = 16445;
constexpr int kIntegerLimbs = (kIntegerBits * 30103 / 100000 + 1 + 8) / 9; // log10(2) = 0.30103
constexpr int kFractionWords = (kFractionBits + 31) / 32;
constexpr int kWords = kIntegerLimbs > kFractionWords ? kIntegerLimbs : kFractionWords;
constexpr uint32_t kLimb = 1000000000;

// The exact decimal digits of m · 2^e (m > 0), from the first that is not
// zero, nine at a time: first the integer part's limbs from the top, then
// the fraction, multiplied by 10^9 for each next nine.
class DecimalDigits {
public:
    [[gnu::noinline]] void start(uint64_t m, int e)
    {
        limbsLeft_ = 0;
        lo_ = hi_ = fracWords_ = 0;
        if (e >= 0 && (e >= 64 || (m >> (63 - e)) >> 1 != 0)) {
            largeInteger(m, e);
        } else if (e >= 0) {
            smallInteger(m << e);
        } else if (e > -64) {
            smallInteger(m >> -e);
            fraction(m & ((1ULL << -e) - 1), -e);
        } else {
            fraction(m, -e);
        }
        zeroLimbs_ = 0;
        while (zeroLimbs_ < limbsLeft_ && limbs_[zeroLimbs_] == 0)
            ++zeroLimbs_;

        // Each limb or fraction chunk holds nine digits; the first digit of
        // the top limb has the power 9 · limbs - 1, that of the fraction -1.
        exponent_ = limbsLeft_ > 0 ? 9 * limbsLeft_ - 1 : -1;
        for (;;) {
            load();
            while (pos_ < 9 && chunk_[pos_] == 0) {
                ++pos_;
                --exponent_;
            }
            if (pos_ < 9)
                break;
        }
    }
    // The power of ten of the first digit.
    int exponent() const { return exponent_; }
    // The next digit, or -1 when every digit from here on is 0.
    int next()
    {
        if (pos_ == 9 && !load())
            return -1;
        return chunk_[pos_++];
    }
    // Whether every digit after those read is 0.
    bool restIsZero() const
    {
        for (int i = pos_; i < 9; ++i)
            if (chunk_[i])
                return false;
        return limbsLeft_ <= zeroLimbs_ && lo_ == hi_;
    }

private:
    // The next nine digits into chunk_; false when none but zeros are left.
    // Called once in nine digits, it is kept out of line: inlined into each
    // reader of digits it would multiply the formatter's size.
    [[gnu::noinline]] bool load()
    {
        if (limbsLeft_ <= zeroLimbs_ && lo_ == hi_)
            return false;
        uint32_t value = 0;
        if (limbsLeft_ > 0) {
            value = limbs_[--limbsLeft_];
        } else {
            uint64_t carry = 0;
            for (int i = lo_; i < hi_; ++i) {
                uint64_t x = static_cast<uint64_t>(words_[i]) * kLimb + carry;
                words_[i] = static_cast<uint32_t>(x);
                carry = x >> 32;
            }
            if (hi_ < fracWords_) {
                if (carry)
                    words_[hi_++] = static_cast<uint32_t>(carry);
            } else {
                value = static_cast<uint32_t>(carry); // what passed the point
            }
            while (lo_ < hi_ && words_[lo_] == 0)
                ++lo_;
            while (hi_ > lo_ && words_[hi_ - 1] == 0)
                --hi_;
        }
        for (int i = 8; i >= 0; --i) {
            chunk_[i] = static_cast<char>(value % 10);
            value /= 10;
        }
        pos_ = 0;
        return true;
    }

    void smallInteger(uint64_t v)
    {
        limbs_ = small_;
        while (v != 0) {
            uint64_t rest = v >= kLimb ? v / kLimb : 0;
            small_[limbsLeft_++] = static_cast<uint32_t>(v - rest * kLimb);
            v = rest;
        }
    }
    // m · 2^e in limbs: m, doubled up to 32 times a step.
    void largeInteger(uint64_t m, int e)
    {
        limbs_ = words_;
        int n = 0;
        for (; m != 0; m /= kLimb)
            words_[n++] = static_cast<uint32_t>(m % kLimb);
        while (e > 0) {
            int shift = e < 32 ? e : 32;
            e -= shift;
            uint64_t carry = 0;
            for (int i = 0; i < n; ++i) {
                uint64_t x = (static_cast<uint64_t>(words_[i]) << shift) + carry;
                carry = x / kLimb;
                words_[i] = static_cast<uint32_t>(x - carry * kLimb);
            }
            for (; carry != 0; carry /= kLimb)
                words_[n++] = static_cast<uint32_t>(carry % kLimb);
        }
        limbsLeft_ = n;
    }
    // f / 2^k (f < 2^k, f < 2^64) in words, the point above the top word.
    void fraction(uint64_t f, int k)
    {
        fracWords_ = (k + 31) / 32;
        int shift = 32 * fracWords_ - k;
        uint64_t low = f << shift;
        words_[0] = static_cast<uint32_t>(low);
        if (fracWords_ > 1)
            words_[1] = static_cast<uint32_t>(low >> 32);
        if (fracWords_ > 2)
            words_[2] = shift ? static_cast<uint32_t>(f >> (64 - shift)) : 0;
        lo_ = 0;
        hi_ = fracWords_ < 3 ? fracWords_ : 3;
        while (lo_ < hi_ && words_[lo_] == 0)
            ++lo_;
        while (hi_ > lo_ && words_[hi_ - 1] == 0)
            --hi_;
    }

    uint32_t words_[kWords]; // the integer part's limbs when it is large, else the fraction
    uint32_t small_[3];      // the integer part's limbs when it fits 64 bits
    const uint32_t *limbs_ = small_;
    int limbsLeft_ = 0;      // limbs still to read, from the top down
    int zeroLimbs_ = 0;      // zero limbs at the bottom
    int lo_ = 0, hi_ = 0;    // the fraction's words that are not zero
    int fracWords_ = 0;
    char chunk_[9];
    int pos_ = 9;
    int exponent_ = 0;
};

// The digits of m · 2^e rounded to its first n digits, to the nearest, a
// tie to the even digit. n may be 0 or less (%f of a small value): nothing
// is kept, and the value rounds to 0 or to one unit of the digit before the
// first. The exact digits are read once to decide the rounding; the first
// few are kept, and when the text needs more, they are read again.
class RoundedDigits {
public:
    RoundedDigits(uint64_t m, int e) : m_(m), e_(e)
    {
        if (m != 0) {
            digits_.start(m, e);
            exponent_ = digits_.exponent();
        }
    }
    // The power of ten of the first digit (before rounding, then after).
    int exponent() const { return exponent_; }
    // The index of the last digit that is not zero; -1 for a zero.
    int64_t last() const { return last_; }

    void round(int64_t n)
    {
        if (m_ == 0)
            return;
        int64_t lastNot9 = -1, lastNonzero = -1, i = 0;
        int c = 0;
        for (; i < n; ++i) {
            c = digits_.next();
            if (c < 0)
                break; // the rest are zeros: nothing to round
            if (i < kKept)
                kept_[i] = static_cast<char>(c);
            if (c != 9)
                lastNot9 = i;
            if (c != 0)
                lastNonzero = i;
        }
        if (i == n) {
            int r = digits_.next();
            up_ = r > 5 || (r == 5 && (!digits_.restIsZero() || (n > 0 && c % 2 == 1)));
        }
        if (!up_) {
            last_ = lastNonzero;
        } else if (lastNot9 < 0) { // 9...9 (or nothing) rounds up to 10...0
            ++exponent_;
            last_ = 0;
            kept_[0] = 1;
        } else {
            last_ = lastNot9;
            if (last_ < kKept)
                ++kept_[last_];
        }
    }

    // Digit i, for i from 0 to last(), in this order.
    int digit(int64_t i)
    {
        if (last_ < kKept)
            return kept_[i];
        if (i == 0)
            digits_.start(m_, e_);
        int c = digits_.next();
        return up_ && i == last_ ? c + 1 : c;
    }

private:
    static constexpr int kKept = 48;
    DecimalDigits digits_;
    uint64_t m_;
    int e_;
    int exponent_ = 0;
    int64_t last_ = -1;
    bool up_ = false;
    char kept_[kKept];
};

// The digits first to first + count - 1; those before the first digit and
// after the last that is not zero are zeros.
void putDigits(Sink &out, RoundedDigits &r, int64_t first, uint64_t count)
{
    if (first < 0) {
        uint64_t zeros = static_cast<uint64_t>(-first) < count ? static_cast<uint64_t>(-first) : count;
        out.fill('0', zeros);
        count -= zeros;
        first += static_cast<int64_t>(zeros);
    }
    for (; count > 0 && first <= r.last(); --count, ++first)
        out.put(static_cast<char>('0' + r.digit(first)));
    out.fill('0', count);
}

// %f: the integer digits, then `precision` digits after the point (with
// strip, as %g does, none after the last that is not zero).
void putFixed(Sink &out, const FieldFormat &field, const char *sign, RoundedDigits &r,
              uint64_t precision, bool strip)
{
    int64_t exponent = r.exponent();
    uint64_t integerDigits = exponent >= 0 ? static_cast<uint64_t>(exponent) + 1 : 1;
    uint64_t fraction = precision;
    if (strip)
        fraction = r.last() > exponent ? static_cast<uint64_t>(r.last() - exponent) : 0;
    bool point = fraction > 0 || field.alt;
    uint64_t after;
    if (!beginField(out, field, sign, 0, integerDigits + point + fraction, &after))
        return;
    putDigits(out, r, exponent >= 0 ? 0 : exponent, integerDigits);
    if (point)
        out.put('.');
    putDigits(out, r, exponent + 1, fraction);
    out.fill(' ', after);
}

// %e: one digit, the point, `precision` digits (with strip, none after the
// last that is not zero), the exponent with at least two digits.
void putExponential(Sink &out, const FieldFormat &field, const char *sign, RoundedDigits &r,
                    uint64_t precision, bool strip, bool upper)
{
    uint64_t fraction = precision;
    if (strip)
        fraction = r.last() > 0 ? static_cast<uint64_t>(r.last()) : 0;
    bool point = fraction > 0 || field.alt;
    char exponent[8];
    char *end = exponent + sizeof exponent;
    int e = r.exponent();
    int n = toDigits(static_cast<uint64_t>(e < 0 ? -e : e), 10, false, end);
    if (n < 2)
        end[-++n] = '0';
    end[-++n] = e < 0 ? '-' : '+';
    end[-++n] = upper ? 'E' : 'e';
    uint64_t after;
    if (!beginField(out, field, sign, 0, 1 + point + fraction + n, &after))
        return;
    putDigits(out, r, 0, 1);
    if (point)
        out.put('.');
    putDigits(out, r, 1, fraction);
    out.write(end - n, static_cast<size_t>(n));
    out.fill(' ', after);
}

// %a: the leading hexadecimal digit, the point, the fraction's digits
// (rounded to the precision, to the nearest, a tie to the even digit; all
// that are not trailing zeros when no precision is given), and the binary
// exponent in decimal.
void putHexadecimal(Sink &out, const FieldFormat &field, bool negative, Binary b, bool upper)
{
    const char *hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int shown = b.nibbles; // digits of b.frac shown
    uint64_t precision;
    if (field.precision < 0) {
        while (shown > 0 && (b.frac >> 4 * (b.nibbles - shown) & 0xF) == 0)
            --shown;
        precision = static_cast<uint64_t>(shown);
    } else {
        precision = static_cast<uint64_t>(field.precision);
        if (precision < static_cast<uint64_t>(b.nibbles)) {
            shown = static_cast<int>(precision);
            int drop = 4 * (b.nibbles - shown);
            uint64_t whole = static_cast<uint64_t>(b.lead) << 4 * b.nibbles | b.frac;
            uint64_t kept = whole >> drop;
            uint64_t rest = whole & ((1ULL << drop) - 1), half = 1ULL << (drop - 1);
            kept += rest > half || (rest == half && (kept & 1));
            b.lead = static_cast<unsigned>(kept >> 4 * shown);
            b.frac = kept & ((1ULL << 4 * shown) - 1);
            b.nibbles = shown;
            if (b.lead > 15) { // f.ff...f rounded up: 1 · 2^4 more
                b.lead = 1;
                b.hexExponent += 4;
            }
        }
    }
    char prefix[4] = {};
    int p = 0;
    if (negative || field.plus || field.space)
        prefix[p++] = negative ? '-' : field.plus ? '+' : ' ';
    prefix[p++] = '0';
    prefix[p++] = upper ? 'X' : 'x';

    char exponent[8];
    char *end = exponent + sizeof exponent;
    int e = b.hexExponent;
    int n = toDigits(static_cast<uint64_t>(e < 0 ? -e : e), 10, false, end);
    end[-++n] = e < 0 ? '-' : '+';
    end[-++n] = upper ? 'P' : 'p';

    bool point = precision > 0 || field.alt;
    uint64_t after;
    if (!beginField(out, field, prefix, 0, 1 + point + precision + n, &after))
        return;
    out.put(hex[b.lead]);
    if (point)
        out.put('.');
    for (int i = 1; i <= shown; ++i)
        out.put(hex[b.frac >> 4 * (b.nibbles - i) & 0xF]);
    out.fill('0', precision - static_cast<uint64_t>(shown));
    out.write(end - n, static_cast<size_t>(n));
    out.fill(' ', after);
}

void formatFloat(Sink &out, FieldFormat field, const Binary &b, char conv)
{
    bool upper = conv >= 'A' && conv <= 'Z';
    char lower = static_cast<char>(conv | 0x20);
    const char *sign = b.negative ? "-" : field.plus ? "+" : field.space ? " " : "";
    if (b.nan || b.inf) {
        field.zero = false;
        const char *text = b.nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        uint64_t after;
        if (beginField(out, field, sign, 0, 3, &after)) {
            out.write(text, 3);
            out.fill(' ', after);
        }
        return;
    }
    if (lower == 'a') {
        putHexadecimal(out, field, b.negative, b, upper);
        return;
    }
    int64_t precision = field.precision < 0 ? 6 : field.precision;
    RoundedDigits r(b.m, b.e);
    if (lower == 'f') {
        r.round(r.exponent() + 1 + precision);
        putFixed(out, field, sign, r, static_cast<uint64_t>(precision), false);
    } else if (lower == 'e') {
        r.round(precision + 1);
        putExponential(out, field, sign, r, static_cast<uint64_t>(precision), false, upper);
    } else { // g: %e when the exponent is below -4 or not below the precision, else %f
        if (precision == 0)
            precision = 1;
        r.round(precision);
        int64_t exponent = r.exponent();
        if (exponent < -4 || exponent >= precision)
            putExponential(out, field, sign, r, static_cast<uint64_t>(precision - 1), !field.alt,
                           upper);
        else
            putFixed(out, field, sign, r, static_cast<uint64_t>(precision - 1 - exponent),
                     !field.alt);
    }
}

// ---- Wide characters

// %lc and %ls write a wide character in the Mazovia code page, in which the
// plug-in keeps all its text: below 0x80 as it is, a letter or sign of the
// code page as its byte, anything else as '?'. A UTF-16 surrogate pair is
// one character, which the code page lacks.
struct CodePoints {
    char16_t at[128];
};
constexpr CodePoints kUpperHalf = [] {
    CodePoints t{};
    for (int k = 0; k < 128; ++k) {
        std::string_view ch = mazovia::UpperHalf[k]; // two or three bytes of UTF-8
        unsigned c = static_cast<unsigned char>(ch[0]) & (ch.size() == 2 ? 0x1F : 0x0F);
        for (size_t i = 1; i < ch.size(); ++i)
            c = c << 6 | (static_cast<unsigned char>(ch[i]) & 0x3F);
        t.at[k] = static_cast<char16_t>(c);
    }
    return t;
}();
static_assert(kUpperHalf.at[0x9C - 0x80] == u'Ł' && kUpperHalf.at[0xA7 - 0x80] == u'ż');

char mazoviaByte(uint32_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    for (int k = 0; k < 128; ++k)
        if (kUpperHalf.at[k] == c)
            return static_cast<char>(0x80 + k);
    return '?';
}

// The character at s[i]; i moves past it.
uint32_t nextWide(const wchar_t *s, size_t &i)
{
    uint32_t c = static_cast<uint32_t>(s[i++]);
    if (c >= 0xD800 && c < 0xDC00 && static_cast<uint32_t>(s[i]) - 0xDC00 < 0x400) {
        ++i;
        return 0x10000; // outside the code page, as every pair is
    }
    return c;
}

// ---- Arguments

struct Arguments {
    va_list list;
    template <typename T> T take() { return va_arg(list, T); }
};

// wint_t as it comes through "...": promoted to int where it is narrower.
using PassedWint = decltype(+wint_t{});

enum class Length { None, hh, h, l, ll, j, z, t, L };

Length readLength(const char *&p)
{
    switch (*p) {
    case 'h':
        return *++p == 'h' ? (++p, Length::hh) : Length::h;
    case 'l':
        return *++p == 'l' ? (++p, Length::ll) : Length::l;
    case 'j': ++p; return Length::j;
    case 'z': ++p; return Length::z;
    case 't': ++p; return Length::t;
    case 'L': ++p; return Length::L;
    case 'I': // the platform's I64: long long
        if (p[1] == '6' && p[2] == '4') {
            p += 3;
            return Length::ll;
        }
        return Length::None;
    default:
        return Length::None;
    }
}

int64_t takeSigned(Arguments &a, Length length)
{
    switch (length) {
    case Length::hh: return static_cast<signed char>(a.take<int>());
    case Length::h: return static_cast<short>(a.take<int>());
    case Length::l: return a.take<long>();
    case Length::ll:
    case Length::L: return a.take<long long>();
    case Length::j: return a.take<intmax_t>();
    case Length::z: return a.take<std::make_signed_t<size_t>>();
    case Length::t: return a.take<ptrdiff_t>();
    default: return a.take<int>();
    }
}

uint64_t takeUnsigned(Arguments &a, Length length)
{
    switch (length) {
    case Length::hh: return static_cast<unsigned char>(a.take<unsigned>());
    case Length::h: return static_cast<unsigned short>(a.take<unsigned>());
    case Length::l: return a.take<unsigned long>();
    case Length::ll:
    case Length::L: return a.take<unsigned long long>();
    case Length::j: return a.take<uintmax_t>();
    case Length::z: return a.take<size_t>();
    case Length::t: return a.take<std::make_unsigned_t<ptrdiff_t>>();
    default: return a.take<unsigned>();
    }
}

void storeCount(Arguments &a, Length length, int count)
{
    switch (length) {
    case Length::hh: *a.take<signed char *>() = static_cast<signed char>(count); break;
    case Length::h: *a.take<short *>() = static_cast<short>(count); break;
    case Length::l: *a.take<long *>() = count; break;
    case Length::ll:
    case Length::L: *a.take<long long *>() = count; break;
    case Length::j: *a.take<intmax_t *>() = count; break;
    case Length::z: *a.take<size_t *>() = static_cast<size_t>(count); break;
    case Length::t: *a.take<ptrdiff_t *>() = count; break;
    default: *a.take<int *>() = count; break;
    }
}

// A width or precision written in the format; false above INT_MAX.
bool readNumber(const char *&p, int *value)
{
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > INT_MAX)
            return false;
    }
    *value = static_cast<int>(n);
    return true;
}

void formatString(Sink &out, FieldFormat field, const char *s)
{
    if (!s)
        s = "(null)";
    size_t n = 0;
    while ((field.precision < 0 || n < static_cast<size_t>(field.precision)) && s[n])
        ++n;
    field.zero = false;
    uint64_t after;
    if (!beginField(out, field, "", 0, n, &after))
        return;
    out.write(s, n);
    out.fill(' ', after);
}

void formatWideString(Sink &out, FieldFormat field, const wchar_t *s)
{
    if (!s)
        s = L"(null)";
    uint64_t n = 0;
    for (size_t i = 0; (field.precision < 0 || n < static_cast<uint64_t>(field.precision)) && s[i]; ++n)
        nextWide(s, i);
    field.zero = false;
    uint64_t after;
    if (!beginField(out, field, "", 0, n, &after))
        return;
    size_t i = 0;
    for (uint64_t k = 0; k < n; ++k)
        out.put(mazoviaByte(nextWide(s, i)));
    out.fill(' ', after);
}

void formatCharacter(Sink &out, FieldFormat field, char c)
{
    field.zero = false;
    uint64_t after;
    if (!beginField(out, field, "", 0, 1, &after))
        return;
    out.put(c);
    out.fill(' ', after);
}

} // namespace

int FormatV(char *buf, size_t cap, const char *format, va_list args)
{
    Sink out(buf, cap);
    Arguments a;
    va_copy(a.list, args);
    const char *p = format;
    while (*p && !out.failed()) {
        if (*p != '%') {
            const char *q = p;
            while (*q && *q != '%')
                ++q;
            if (out.reserve(static_cast<uint64_t>(q - p)))
                out.write(p, static_cast<size_t>(q - p));
            p = q;
            continue;
        }
        const char *start = p++;
        FieldFormat field;
        for (;; ++p) {
            if (*p == '-')
                field.left = true;
            else if (*p == '+')
                field.plus = true;
            else if (*p == ' ')
                field.space = true;
            else if (*p == '#')
                field.alt = true;
            else if (*p == '0')
                field.zero = true;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            int width = a.take<int>();
            if (width == INT_MIN) { // its size, 2^31, is above INT_MAX
                out.fail();
                break;
            }
            if (width < 0) {
                field.left = true;
                width = -width;
            }
            field.width = width;
        } else if (!readNumber(p, &field.width)) {
            out.fail();
            break;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int precision = a.take<int>();
                field.precision = precision < 0 ? -1 : precision; // negative: as if none
            } else {
                field.precision = 0;
                if (!readNumber(p, &field.precision)) {
                    out.fail();
                    break;
                }
            }
        }
        Length length = readLength(p);
        char conv = *p;
        switch (conv) {
        case 'd':
        case 'i': {
            int64_t v = takeSigned(a, length);
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            const char *sign = v < 0 ? "-" : field.plus ? "+" : field.space ? " " : "";
            formatInteger(out, field, magnitude, sign, 10, false);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': // the sign flags are for signed conversions only
            formatInteger(out, field, takeUnsigned(a, length), "", conv == 'u' ? 10 : conv == 'o' ? 8 : 16,
                          conv == 'X');
            break;
        case 'p':
            // The platform's own spelling of a pointer: all its hexadecimal
            // digits, in upper case, with no 0x (00001234).
            field.alt = false;
            field.precision = static_cast<int>(2 * sizeof(void *));
            formatInteger(out, field, reinterpret_cast<uintptr_t>(a.take<void *>()), "", 16, true);
            break;
        case 'c':
            formatCharacter(out, field,
                            length == Length::l ? mazoviaByte(static_cast<uint32_t>(a.take<PassedWint>()))
                                                : static_cast<char>(a.take<int>()));
            break;
        case 's':
            if (length == Length::l)
                formatWideString(out, field, a.take<const wchar_t *>());
            else
                formatString(out, field, a.take<const char *>());
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            formatFloat(out, field,
                        length == Length::L ? fromLongDouble(a.take<long double>()) : fromDouble(a.take<double>()),
                        conv);
            break;
        case 'n':
            storeCount(a, length, static_cast<int>(out.length()));
            break;
        case '%':
            if (out.reserve(1))
                out.put('%');
            break;
        default: {
            // An unknown or unfinished conversion: the size of its argument,
            // if it has one, is unknown, so no later conversion could find
            // its own. It and the rest of the format are copied as they
            // stand, and no further argument is read.
            size_t n = 0;
            while (start[n])
                ++n;
            if (out.reserve(n))
                out.write(start, n);
            p = start + n;
            continue;
        }
        }
        ++p;
    }
    va_end(a.list);
    return out.finish();
}

int FormatBounded(char *buf, size_t cap, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatV(buf, cap, format, args);
    va_end(args);
    return n;
}

extern "C" int __cdecl TolmarFormat(char *buf, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatV(buf, SIZE_MAX, format, args);
    va_end(args);
    return n;
}
