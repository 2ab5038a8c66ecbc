// The runtime's formatter, which also serves wsprintfA and the list's row
// texts, against expected texts and against the C library's printf.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin/runtime/format.h"

namespace {

template <typename... Args> std::string Format(const char *format, Args... args)
{
    char buf[1024];
    int n = FormatBounded(buf, sizeof buf, format, args...);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    return buf;
}

// The full text, zero bytes included, of a text that may be long.
template <typename... Args> std::string FormatLong(const char *format, Args... args)
{
    int n = FormatBounded(nullptr, 0, format, args...);
    if (n < 0)
        return "result " + std::to_string(n);
    std::string text(static_cast<size_t>(n) + 1, '\x55');
    EXPECT_EQ(FormatBounded(text.data(), text.size(), format, args...), n);
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    return text;
}

// The C library's text, zero bytes included.
template <typename... Args> std::string Library(const char *format, Args... args)
{
    int n = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    return text;
}

TEST(Format, ExpectedTexts)
{
    struct Case {
        std::string got, expected;
    };
    const Case cases[] = {
        {Format("%c\r%s\r%s\r%.2f\r%s", '*', "MM/1", "Opis", 123.4567, "01.02.26"),
         "*\rMM/1\rOpis\r123.46\r01.02.26"},
        {Format("M%d", 3), "M3"},
        {Format("M%d", -2), "M-2"},
        {Format("%.2f", 1234567 * 0.0001), "123.46"},
        {Format("%.2f", 0.0), "0.00"},
        {Format("%.2f", -0.004), "-0.00"},
        {Format("%.2f", 2.675), "2.67"}, // the double is just below 2.675
        {Format("%.2f", 1e15), "1000000000000000.00"},
        {Format("%5.1f|%-6.1f|%06.2f", 3.14159, 2.5, -1.5), "  3.1|2.5   |-01.50"},
        {Format("%f", NAN), "nan"},
        {Format("%.2f", -INFINITY), "-inf"},
        {Format("%d %i %u", -2147483647 - 1, 42, 4000000000u), "-2147483648 42 4000000000"},
        {Format("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 5, 5), "   42|42   |-0042|+5| 5"},
        {Format("%x %X %#x %o %#o", 255u, 255u, 255u, 8u, 8u), "ff FF 0xff 10 010"},
        {Format("%hd %hu %ld %lld", 70000, 70000, -7L, 123456789012LL),
         "4464 4464 -7 123456789012"},
        {Format("%s|%.3s|%5s|%-5s|", "abc", "abcdef", "r", "l"), "abc|abc|    r|l    |"},
        {Format("%*d|%-*d|%.*f", 4, 7, 3, 8, 1, 2.25), "   7|8  |2.2"},
        {Format("100%% %q"), "100% %q"},
        {Format("W module \x02%s\x01", "C:\\host.exe"), "W module \x02" "C:\\host.exe\x01"},
        {Format("%e|%E|%g|%g|%g", 12345.678, 0.00012, 0.0001234, 100000.0, 1e20),
         "1.234568e+04|1.200000E-04|0.0001234|100000|1e+20"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(Format, AgreesWithTheCLibrary)
{
    const char *formats[] = {"%f", "%.0f", "%.1f", "%.2f", "%.3f", "%12.4f", "%e", "%.3e", "%g",
                             "%.3g", "%.10g"};
    const double values[] = {0.0,     0.5,      1.5,        2.5,      0.05,        0.125,
                             1.005,   123.456,  99.995,     9.9999,   1234567.891, 0.000123456,
                             -77.125, 1e-7,     4294967296., 12345678901234.5};
    for (const char *format : formats)
        for (double v : values) {
            char expected[256];
            std::snprintf(expected, sizeof expected, format, v);
            EXPECT_EQ(Format(format, v), expected) << format << " of " << v;
        }
}

TEST(Format, BoundedNeverWritesPastItsBuffer)
{
    struct Case {
        const char *name;
        double value;
    };
    const Case cases[] = {{"1e300", 1e300}, {"-1e300", -1e300}, {"max", 1.7976931348623157e308},
                          {"NaN", NAN}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[48];
        std::memset(buf, 0x55, sizeof buf);
        int full = FormatBounded(buf, 32, "%c\r%s\r%.2f", '*', "MM/1", c.value);
        EXPECT_EQ(std::strlen(buf), std::min<size_t>(31, static_cast<size_t>(full)));
        for (size_t i = 32; i < sizeof buf; ++i)
            ASSERT_EQ(buf[i], 0x55) << "written at " << i;
    }
}

TEST(Format, HugeValuesKeepTheirMagnitude)
{
    std::string text = Format("%.2f", 1e300);
    EXPECT_EQ(text.size(), 301u + 3u);
    EXPECT_EQ(text.substr(0, 17), "10000000000000000"); // 1e300 is 1.0000000000000000525e300
    EXPECT_EQ(text.substr(text.size() - 3), ".00");
}

TEST(Format, UnboundedFormatReturnsLength)
{
    char buf[64];
    EXPECT_EQ(TolmarFormat(buf, "Zainstalowano: %s", "Dok."), 19);
    EXPECT_STREQ(buf, "Zainstalowano: Dok.");
    EXPECT_EQ(FormatBounded(nullptr, 0, "%d", 12345), 5); // size query writes nothing
}

// What the earlier formatter got wrong: the text expected, which is also
// the C library's.
#define ROW(name, expected, ...) {name, FormatLong(__VA_ARGS__), Library(__VA_ARGS__), expected}

TEST(Format, FaultsOfTheEarlierFormatter)
{
    struct Case {
        const char *name;
        std::string got, library, expected;
    };
    const Case cases[] = {
        ROW("sign flags on unsigned", "5 ff|10", "%+u % x|%+o", 5u, 255u, 8u),
        ROW("%#.0o of 0", "0|0||", "%#.0o|%#o|%#.0x|%.0d", 0u, 0u, 0u, 0),
        ROW("precision 350", std::string("1.").append(350, '0'), "%.350f", 1.0),
        ROW("%f of -0.0035615", "-0.003561", "%f", -0.0035615),
        ROW("%.17g of 1/3", "0.33333333333333331", "%.17g", 1.0 / 3),
        ROW("%.0f of 2^63", "9223372036854775808", "%.0f", 9223372036854775808.0),
        ROW("%.30f of 0.1", "0.100000000000000005551115123126", "%.30f", 0.1),
        ROW("%.2f of 2.675", "2.67", "%.2f", 2.675), // the double is 2.67499999...
        ROW("%zu then %d", "5|7", "%zu|%d", size_t{5}, 7),
        ROW("%jd %td %ju", "-5 -3 18446744073709551615", "%jd %td %ju", intmax_t{-5}, ptrdiff_t{-3},
            UINTMAX_MAX),
        ROW("%Lf", "1.500000|-6.667e-01|1e-4000", "%Lf|%.3Le|%Lg", 1.5L, -2.0L / 3, 1e-4000L),
        ROW("%a", "0x1p+0|-0X1.999999999999AP-4|0x2p+0|0x1.0p+0|0x0.0000000000001p-1022",
            "%a|%A|%.0a|%.1a|%a", 1.0, -0.1, 1.5, 0x1.08p0, 4.9e-324),
        ROW("%La", "0x8p-3|0x1p+4|0x1.0p+4", "%La|%.0La|%.1La", 1.0L, 0xf.8p0L, 0xf.f8p0L),
        ROW("%hhd %hd", "44 44 4464 4464", "%hhd %hhu %hd %hu", 300, 300u, 70000, 70000u),
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
        EXPECT_EQ(c.library, c.expected) << c.name << ": the C library's text";
    }
    EXPECT_EQ(Format("%I64d %I64x", -1LL, 255ULL), "-1 ff"); // the platform's own modifier
}
#undef ROW

// %p: the platform's own spelling, all the pointer's hexadecimal digits in
// upper case without 0x (00001234 on the plug-in's platform), where the C
// library writes 0x1234.
TEST(Format, PointerInThePlatformsSpelling)
{
    const std::string hex = std::string(2 * sizeof(void *) - 4, '0') + "BEEF";
    auto *p = reinterpret_cast<void *>(0xBEEF);
    EXPECT_EQ(Format("%p|%-20p|", p, p), hex + "|" + hex + std::string(20 - hex.size(), ' ') + "|");
    EXPECT_EQ(Library("%p", p), "0xbeef");
}

// %n stores the count so far in the object its length modifier names.
TEST(Format, CountOfCharactersWithEveryLength)
{
    signed char hh = -1;
    short h = -1;
    int plain = -1;
    long l = -1;
    long long ll = -1;
    intmax_t j = -1;
    size_t z = 99;
    ptrdiff_t t = -1;
    std::string text = Format("a%hhnbc%hnd%nef%lng%llnhi%jnj%znkl%tn|%d", &hh, &h, &plain, &l, &ll, &j,
                              &z, &t, 42);
    EXPECT_EQ(text, "abcdefghijkl|42");
    EXPECT_EQ(hh, 1);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(plain, 4);
    EXPECT_EQ(l, 6);
    EXPECT_EQ(ll, 7);
    EXPECT_EQ(j, 9);
    EXPECT_EQ(z, 10u);
    EXPECT_EQ(t, 12);
}

// %lc and %ls: a wide character below 0x80 as it is, one of the Mazovia
// code page as its byte there, anything else as '?'; a UTF-16 surrogate
// pair is one character. The precision counts bytes written.
TEST(Format, WideCharactersInTheMazoviaCodePage)
{
    const wchar_t pair[] = {0xD83D, 0xDE00, L'!', 0};
    EXPECT_EQ(Format("%ls|", L"\u0141\u00f3d\u017a \u20ac"), "\x9C\xA2" "d\xA6 ?|"); // Łódź €
    EXPECT_EQ(Format("%lc%lc%lc", static_cast<wint_t>(L'a'), static_cast<wint_t>(0x105),
                     static_cast<wint_t>(0x3A9)),
              "a\x86\xEA"); // a ą Ω
    EXPECT_EQ(Format("%ls|%lc", pair, static_cast<wint_t>(0xD83D)), "?!|?");
    EXPECT_EQ(Format("[%5.2ls][%-4ls][%.0ls]", L"\u017c\u00f3\u0142w", L"ab", L"x"),
              "[   \xA7\xA2][ab  ][]");
    EXPECT_EQ(FormatLong("%lc|", static_cast<wint_t>(0)), std::string("\0|", 2));
}

// An unknown or unfinished conversion is copied with the rest of the
// format, and no later conversion reads an argument.
TEST(Format, UnknownConversionEndsTheArguments)
{
    EXPECT_EQ(Format("%d %y|%d|%s", 1, 5, 7, "x"), "1 %y|%d|%s");
    EXPECT_EQ(Format("%5.2w %%"), "%5.2w %%");
    EXPECT_EQ(Format("abc%"), "abc%");
    EXPECT_EQ(Format("abc%-5"), "abc%-5");
    EXPECT_EQ(Format("%d%ll", 3), "3%ll");
}

// A width, a precision or a text above INT_MAX: -1; the buffer holds the
// text before the refused field, terminated, and nothing past its size.
struct Bounded {
    int result;
    std::string text;
    bool pastBufferUntouched;
};
template <typename... Args> Bounded Format16(const char *format, Args... args)
{
    char buf[24];
    std::memset(buf, 0x55, sizeof buf);
    int n = FormatBounded(buf, 16, format, args...);
    bool untouched = true;
    for (size_t i = 16; i < sizeof buf; ++i)
        untouched &= buf[i] == 0x55;
    return {n, buf, untouched};
}

TEST(Format, SizesAboveIntMaxAreRefused)
{
    struct Case {
        const char *name;
        Bounded got;
        int result;
        const char *text;
    };
    const Case cases[] = {
        {"width -INT_MIN", Format16("a%*d", INT_MIN, 5), -1, "a"},
        {"width in the format", Format16("a%99999999999d", 5), -1, "a"},
        {"precision in the format", Format16("a%.99999999999f", 1.0), -1, "a"},
        {"precision INT_MAX and more", Format16("[%.2147483647d]", 5), -1, "["},
        {"width INT_MAX after a character", Format16("x%2147483647d", 5), -1, "x"},
        {"%.2147483647f", Format16("%.2147483647f", 1.0), -1, ""},
        {"string after a string", Format16("%s%2147483647s", "ab", ""), -1, "ab"},
        {"literal text after INT_MAX", Format16("%2147483647d.", 5), -1, "               "},
        // Right at INT_MAX the text is whole.
        {"width INT_MAX", Format16("%2147483647d", 5), INT_MAX, "               "},
        {"INT_MAX in two", Format16("x%2147483646d", 5), INT_MAX, "x              "},
        {"long fraction", Format16("%.2147483640f", 1.0), 2147483642, "1.0000000000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.result, c.result);
        EXPECT_EQ(c.got.text, c.text);
        EXPECT_TRUE(c.got.pastBufferUntouched);
    }
}

// n bytes at the very end of a readable page, which a page without access
// follows: a read past them faults.
class EndOfPage {
public:
    explicit EndOfPage(size_t n) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
    {
        void *map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        map_ = map == MAP_FAILED ? nullptr : static_cast<char *>(map);
        if (map_ && mprotect(map_ + page_, page_, PROT_NONE) != 0) {
            munmap(map_, 2 * page_);
            map_ = nullptr;
        }
        data_ = map_ ? map_ + page_ - n : nullptr;
    }
    ~EndOfPage()
    {
        if (map_)
            munmap(map_, 2 * page_);
    }
    template <typename T = char> T *data() const { return reinterpret_cast<T *>(data_); }

private:
    size_t page_;
    char *map_;
    char *data_;
};

// %.Ns reads no more than N characters: an array of exactly N without a
// terminating zero is read to its end and no further.
TEST(Format, PrecisionBoundsTheStringRead)
{
    EndOfPage narrow(3), wide(2 * sizeof(wchar_t));
    ASSERT_TRUE(narrow.data() && wide.data());
    char *abc = narrow.data();
    std::memcpy(abc, "abc", 3);
    wchar_t *xy = wide.data<wchar_t>();
    xy[0] = L'x';
    xy[1] = L'y';
    EXPECT_EQ(Format("%.3s|%.2s|%5.3s|%.*s", abc, abc, abc, 3, abc), "abc|ab|  abc|abc");
    EXPECT_EQ(Format("%.2ls|%.1ls", xy, xy), "xy|x");
    // The fixture: one character more is a read past the array.
    EXPECT_EXIT(Format("%.4s", abc), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(Format("%.3ls", xy), testing::KilledBySignal(SIGSEGV), "");
}

// Values at the edges of the double and the long double, ties and the
// recommended practice's cases: the C library's text (it is exact).
TEST(Format, AgreesWithTheCLibraryOnEdgeValues)
{
    const char *formats[] = {"%f",   "%.0f", "%.2f",  "%.20f", "%e",  "%.0e", "%.16e", "%.40e",
                             "%g",   "%.1g", "%.17g", "%#.3g", "%#.0f", "%#.0e", "%a",    "%.2a",
                             "%+.3f", "% .3e", "%015.4g", "%-12.3a|", "%.760e", "%.1100f"};
    const double values[] = {
        0.0, -0.0, 0.5, 1.5, 2.5, -3.5, 0.125, 0.375, 1e23, 9.5e-5, 0.0001,
        1234567 * 0.0001, 12344350 * 0.0001, 2.675, 1.005, 5e-5, 999999.5, 9.9999999999999999e22,
        DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 2.2250738585072009e-308 /* largest subnormal */,
        DBL_EPSILON, 9007199254740993.0, 18446744073709551616.0, 0.1, 1.0 / 3, 1e-300, 1e300,
        4503599627370495.5, 0.30000000000000004, 7e-10, std::ldexp(1.0, -1022) * 0.75};
    for (const char *format : formats)
        for (double v : values) {
            SCOPED_TRACE(format);
            EXPECT_EQ(FormatLong(format, v), Library(format, v)) << format << " of " << v;
        }
    const char *longFormats[] = {"%Lf", "%.3Lf", "%Le", "%.30Le", "%Lg", "%.25Lg", "%La", "%.3La", "%#.0La"};
    const long double longValues[] = {0.0L, -0.0L, 1.0L, 0.1L, 2.5L, 1.0L / 3, LDBL_MAX, LDBL_MIN,
                                      LDBL_TRUE_MIN, LDBL_EPSILON, 1e4000L, -1e-4000L,
                                      18446744073709551615.0L, 0xf.fffffffffffffffp0L};
    for (const char *format : longFormats)
        for (long double v : longValues) {
            SCOPED_TRACE(format);
            EXPECT_EQ(FormatLong(format, v), Library(format, v)) << format << " of " << static_cast<double>(v);
        }
}

// %#g keeps its trailing zeros, also where rounding carries the value into
// the exponential form. There the build machine's C library drops them
// (999999.5 gives "1.e+06"), against the standard's definition of %#g as
// %#e with one digit less than the precision.
TEST(Format, AlternateGKeepsItsZeros)
{
    EXPECT_EQ(Format("%#g|%#.2g|%#.3G", 999999.5, 99.5, 9995.0), "1.00000e+06|1.0e+02|1.00E+04");
    EXPECT_EQ(Format("%#g|%#.2g|%#.3G", 999999.5, 99.5, 9995.0),
              Library("%#.5e|%#.1e|%#.2E", 999999.5, 99.5, 9995.0));
    EXPECT_EQ(Format("%#.3g|%#g|%#.1g|%#.3g", 99.96, 0.99999951, 9.6, 0.00099996),
              Library("%#.3g|%#g|%#.1g|%#.3g", 99.96, 0.99999951, 9.6, 0.00099996)); // 100.|1.00000|1.e+01|0.00100
}

// The text is the correctly rounded one whatever the rounding mode: the
// C library follows the mode, this formatter does not.
TEST(Format, TextIgnoresTheRoundingMode)
{
    const double values[] = {2.675, 0.125, -0.125, 1.0 / 3, -2.0 / 3, 1e23, 0.1, DBL_TRUE_MIN, -DBL_MAX};
    const char *formats[] = {"%.2f", "%.0f", "%.17g", "%e", "%.1a"};
    std::vector<std::string> nearest;
    for (const char *format : formats)
        for (double v : values)
            nearest.push_back(Format(format, v));
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        size_t i = 0;
        for (const char *format : formats)
            for (double v : values)
                EXPECT_EQ(Format(format, v), nearest[i++]) << format << " of " << v;
        if (mode == FE_UPWARD) {
            EXPECT_EQ(Library("%.2f", 2.675), "2.68") << "the mode is in force";
        }
        std::fesetround(FE_TONEAREST);
    }
}

} // namespace
