// The runtime's formatter against the build machine's C library on a random
// stream of formats and arguments from a fixed seed: every conversion but
// %p (whose spelling is the platform's own), with flags, widths and
// precisions given and taken with *, the length modifiers, doubles and long
// doubles of every kind, and buffers too small for the text.
//
//   format_differential_test [cases [seed]]
//
// Case k is made from seed + k alone. On the first case whose text or
// result differs, the program prints it with its own seed and fails; run
// `format_differential_test 1 <that seed>` to see that case again.
//
// The C library's text is taken one conversion at a time and put together,
// and the formatter's from the whole format in one call, so that each
// conversion must take its own arguments. One correction to the C library:
// for %#g, where rounding carries the value into the exponential form
// (999999.5 to 1e+06), it drops the zeros after the point ("1.e+06"), which
// the # flag keeps; there the expected text is the standard's definition of
// %#g, %#e with one digit less than the precision.
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "plugin/runtime/format.h"

namespace {

struct Random {
    uint64_t state;
    uint64_t next() // splitmix64
    {
        uint64_t z = state += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return next() % n; }
    int in(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint64_t>(hi - lo + 1))); }
    bool chance(int percent) { return below(100) < static_cast<uint64_t>(percent); }
};

// An argument as it goes through "...". Every integer and pointer goes as a
// 64-bit integer: in this machine's calling convention (x86-64) each takes
// one 8-byte slot, and va_arg of a narrower integer type reads its low part.
struct Arg {
    enum Kind { Integer, Double, LongDouble } kind;
    long long i = 0;
    double d = 0;
    long double ld = 0;
};

const char *const kStrings[] = {"", "a", "abc", "Hello, world", "  spaces  ", "12345678901234567890",
                                "Dok. sprzeda\xA7y z MM", "\x9C\xA2" "d\xA6\x01\x02\x05",
                                "a long text of some length, to be cut by precisions and padded by widths"};
const wchar_t *const kWideStrings[] = {L"", L"w", L"wide", L"Wide text, ASCII only", L"  x  "};

double RandomDouble(Random &r)
{
    int kind = r.in(0, 99);
    double sign = r.chance(50) ? -1.0 : 1.0;
    if (kind < 25) { // any bit pattern: every exponent, subnormals, infinities, NaNs
        uint64_t bits = r.next();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    if (kind < 45) // decimal fractions
        return sign * static_cast<double>(r.below(1000000000)) / std::pow(10.0, r.in(0, 9));
    if (kind < 60) { // decimal ties: ...5 at the last place of a short fraction, and binary ties
        if (r.chance(50))
            return sign * (static_cast<double>(r.below(1000000)) * 10 + 5) / std::pow(10.0, r.in(1, 8));
        return sign * std::ldexp(static_cast<double>(2 * r.below(1u << 20) + 1), -r.in(1, 12));
    }
    if (kind < 72) // integers, up to 2^64 and beyond
        return sign * std::ldexp(static_cast<double>(r.next() >> 11), r.in(-53, 20));
    if (kind < 82) { // next to powers of ten
        double p = std::pow(10.0, r.in(-30, 30));
        for (int n = r.in(-3, 3); n != 0; n += n < 0 ? 1 : -1)
            p = std::nextafter(p, n < 0 ? 0.0 : HUGE_VAL);
        return sign * p;
    }
    if (kind < 95) // any magnitude
        return sign * std::ldexp(static_cast<double>(r.next() >> 11), r.in(-1130, 970));
    const double specials[] = {0.0, HUGE_VAL, NAN, DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 0.5, 1.0};
    return sign * specials[r.below(std::size(specials))];
}

long double RandomLongDouble(Random &r)
{
    int kind = r.in(0, 99);
    if (kind < 40)
        return RandomDouble(r);
    long double sign = r.chance(50) ? -1.0L : 1.0L;
    if (kind < 85) { // the 80-bit format's own values near 1, or of any exponent (subnormals too)
        uint64_t significand = r.next() | 1ULL << 63;
        int exponent = kind < 70 ? r.in(-80, 80) : r.in(-16445, 16383);
        return sign * std::ldexp(static_cast<long double>(significand), exponent - 63);
    }
    return sign * static_cast<long double>(r.below(1000000000) * 10 + 5) / std::pow(10.0L, r.in(1, 10));
}

// One conversion: its text in the format, its arguments, and the C
// library's text of it.
struct Conversion {
    std::string text;
    std::vector<Arg> args;
    std::string expected;
};

template <typename... A> std::string Library(const std::string &format, A... args)
{
    int n = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (n < 0)
        return "result " + std::to_string(n);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), args...);
    text.pop_back();
    return text;
}

// The C library's text of one conversion, given its arguments: up to two
// int for the * and the value.
template <typename V> std::string Library(const std::string &format, const std::vector<int> &stars, V value)
{
    switch (stars.size()) {
    case 0: return Library(format, value);
    case 1: return Library(format, stars[0], value);
    default: return Library(format, stars[0], stars[1], value);
    }
}

std::string LibraryText(const std::string &format, const std::vector<int> &stars, const Arg &value)
{
    switch (value.kind) {
    case Arg::Double: return Library(format, stars, value.d);
    case Arg::LongDouble: return Library(format, stars, value.ld);
    default: return Library(format, stars, value.i);
    }
}

// ".n", the precision n as the format writes it.
std::string Precision(int n)
{
    std::string text = ".";
    text += std::to_string(n);
    return text;
}

// A conversion as the format writes it.
std::string Directive(const std::string &flags, const std::string &width, const std::string &precision,
                      const char *length, char conv)
{
    std::string text = "%";
    text += flags;
    text += width;
    text += precision;
    text += length;
    text += conv;
    return text;
}

Conversion RandomConversion(Random &r)
{
    static const char kConversions[] = "diuoxX" "diuoxX" "cs" "fFeEgG" "fFeEgG" "fFeEgG" "aA" "%";
    char conv = kConversions[r.below(sizeof kConversions - 1)];
    if (conv == '%')
        return {std::string("%%"), {}, std::string("%")};
    Conversion c;
    bool integer = std::strchr("diuoxX", conv), floating = std::strchr("fFeEgGaA", conv);
    bool wide = (conv == 'c' || conv == 's') && r.chance(30);

    std::string flags;
    for (char f : {'-', '+', ' ', '#', '0'}) {
        if (!r.chance(15))
            continue;
        if (f == '#' && !(floating || std::strchr("oxX", conv)))
            continue; // undefined for the others
        if (f == '0' && !(integer || floating))
            continue;
        flags.insert(flags.begin() + static_cast<long>(r.below(flags.size() + 1)), f);
    }
    std::vector<int> stars;
    std::string width, precision;
    int w = r.in(0, 99);
    if (w < 35)
        width = std::to_string(r.in(1, 25));
    else if (w < 43)
        width = std::to_string(r.in(26, 300));
    else if (w < 55) {
        width = std::string("*");
        stars.push_back(r.in(-40, 40));
    }
    int p = r.in(0, 99);
    int longest = floating ? 400 : 60;
    if (conv == 'c') // no precision: undefined
        p = 100;
    if (p < 8)
        precision = std::string(".");
    else if (p < 38)
        precision = Precision(r.in(0, 20));
    else if (p < 45)
        precision = Precision(r.in(21, longest));
    else if (p < 55) {
        precision = std::string(".*");
        stars.push_back(r.chance(20) ? r.in(-5, -1) : r.in(0, r.chance(10) ? longest : 30));
    }

    const char *length = "";
    Arg value{Arg::Integer};
    if (integer) {
        static const char *const kLengths[] = {"hh", "h", "l", "ll", "j", "z", "t"};
        if (r.chance(60))
            length = kLengths[r.below(std::size(kLengths))];
        int kind = r.in(0, 9);
        if (kind < 3)
            value.i = r.in(-200, 200);
        else if (kind < 5) {
            const long long edges[] = {0, 1, -1, INT_MIN, INT_MAX, UINT_MAX, LLONG_MIN, LLONG_MAX, 127, 128,
                                       255, 256, 32767, 32768, 65535, 65536, -128, -129, -32768};
            value.i = edges[r.below(std::size(edges))];
        } else {
            uint64_t bits = r.next() >> r.in(0, 63);
            value.i = static_cast<long long>(r.chance(50) ? 0 - bits : bits);
        }
    } else if (conv == 'c') {
        value.i = wide ? r.in(0, 127) : r.in(0, 255);
    } else if (conv == 's') {
        value.i = wide ? reinterpret_cast<long long>(kWideStrings[r.below(std::size(kWideStrings))])
                       : reinterpret_cast<long long>(kStrings[r.below(std::size(kStrings))]);
    } else if (r.chance(25)) {
        length = "L";
        value = {Arg::LongDouble, 0, 0, RandomLongDouble(r)};
    } else {
        if (r.chance(15))
            length = "l";
        value = {Arg::Double, 0, RandomDouble(r), 0};
    }
    if (wide)
        length = "l";

    c.text = Directive(flags, width, precision, length, conv);
    for (int star : stars)
        c.args.push_back({Arg::Integer, star});
    c.args.push_back(value);
    c.expected = LibraryText(c.text, stars, value);

    // %#g: the standard's definition where the C library leaves it.
    bool nonFinite = value.kind == Arg::Double ? !std::isfinite(value.d)
                                               : value.kind == Arg::LongDouble && !std::isfinite(value.ld);
    if ((conv == 'g' || conv == 'G') && flags.find('#') != std::string::npos && !nonFinite) {
        int given = -1; // the precision, -1 when none is given
        if (precision == ".*")
            given = stars.back() < 0 ? -1 : stars.back();
        else if (!precision.empty())
            given = std::atoi(precision.c_str() + 1);
        int digits = given < 0 ? 6 : given == 0 ? 1 : given;
        std::vector<int> noStars;
        std::string e = LibraryText(Directive("", "", Precision(digits - 1), length, 'e'), noStars, value);
        int exponent = std::atoi(e.c_str() + e.rfind('e') + 1);
        if (exponent < -4 || exponent >= digits) {
            std::string asE = Directive(flags, width, Precision(digits - 1), length, conv == 'g' ? 'e' : 'E');
            std::vector<int> widthStar(stars.begin(), stars.begin() + (width == "*" ? 1 : 0));
            c.expected = LibraryText(asE, widthStar, value);
        }
    }
    return c;
}

struct Case {
    std::string format;
    std::vector<Arg> args;
    std::string expected;
    size_t cap;
    int conversions = 0;
};

Case RandomCase(uint64_t seed)
{
    Random r{seed};
    Case c;
    int conversions = r.in(1, 3);
    for (int k = 0; k < conversions; ++k) {
        std::string literal;
        for (int n = r.in(0, 5); n > 0; --n) {
            char ch = static_cast<char>(r.in(32, 126));
            literal += ch == '%' ? '_' : ch;
        }
        c.format += literal;
        c.expected += literal;
        Conversion conv = RandomConversion(r);
        if (c.args.size() + conv.args.size() > 5)
            break; // the calls below take five arguments at most
        c.format += conv.text;
        c.expected += conv.expected;
        ++c.conversions;
        c.args.insert(c.args.end(), conv.args.begin(), conv.args.end());
    }
    c.cap = r.chance(85) ? 32768 : r.below(40);
    return c;
}

// The formatter's call with the case's arguments, in order and of their
// kinds: one instance for each sequence of kinds.
template <typename... T> int Call(char *buf, const Case &c, size_t k, T... args)
{
    if constexpr (sizeof...(T) < 5) {
        if (k < c.args.size()) {
            const Arg &a = c.args[k];
            switch (a.kind) {
            case Arg::Double: return Call(buf, c, k + 1, args..., a.d);
            case Arg::LongDouble: return Call(buf, c, k + 1, args..., a.ld);
            default: return Call(buf, c, k + 1, args..., a.i);
            }
        }
    }
    return FormatBounded(buf, c.cap, c.format.c_str(), args...);
}

std::string Shown(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch >= 32 && ch < 127 && ch != '"' && ch != '\\') {
            out += static_cast<char>(ch);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", ch);
            out += esc;
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char **argv)
{
    uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 250000;
    uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 20261211;
    static char buf[32768 + 16];
    auto start = std::chrono::steady_clock::now();
    uint64_t conversions = 0;
    for (uint64_t k = 0; k < count; ++k) {
        Case c = RandomCase(seed + k);
        conversions += static_cast<uint64_t>(c.conversions);
        size_t used = c.cap + 16; // the buffer and 16 bytes past it, which must stay as they are
        std::memset(buf, 0x55, used);
        int result = Call(buf, c, 0);
        std::string got(buf, c.cap == 0 ? 0 : std::min(c.cap - 1, c.expected.size()));
        std::string want = c.expected.substr(0, got.size());
        bool terminated = c.cap == 0 || buf[got.size()] == '\0';
        bool untouched = true;
        for (size_t i = c.cap; i < used; ++i)
            untouched &= buf[i] == 0x55;
        if (result != static_cast<int>(c.expected.size()) || got != want || !terminated || !untouched) {
            std::printf("case %llu differs (seed %llu): format %s, buffer of %zu\n",
                        static_cast<unsigned long long>(k), static_cast<unsigned long long>(seed + k),
                        Shown(c.format).c_str(), c.cap);
            for (const Arg &a : c.args) {
                if (a.kind == Arg::Double)
                    std::printf("  double %a (%.17g)\n", a.d, a.d);
                else if (a.kind == Arg::LongDouble)
                    std::printf("  long double %La (%.21Lg)\n", a.ld, a.ld);
                else
                    std::printf("  integer %lld (0x%llx)\n", a.i, static_cast<unsigned long long>(a.i));
            }
            std::printf("  got      %d %s%s%s\n  expected %zu %s\n", result, Shown(got).c_str(),
                        terminated ? "" : " not terminated", untouched ? "" : ", written past the buffer",
                        c.expected.size(), Shown(want).c_str());
            return 1;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu cases from seed %llu, %llu conversions, no difference (%.2f s)\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(conversions), seconds);
    return 0;
}
