// The formatter of the real DLL, reached through its own symbol, under every
// precision and rounding control that the host may have set on the FPU: the
// same, correctly rounded text each time, and the host's settings as it left
// them after each call.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "host/stand_in_host.h"
#include "tests/dll_symbols.h"
#include "tests/fpu_control.h"

namespace {

using Formatter = int __cdecl(char *, const char *, ...);

// A double or a long double handed to the DLL as its bytes, which is all
// that a value in "..." is on the i386's stack: this program's own x87 stays
// out of the way. Under the virtual machine's emulated x87 even a load into
// it rounds to the precision control, and the DLL would be given another
// value than the table's.
struct DoubleBytes {
    uint32_t words[2];
};
struct LongDoubleBytes {
    uint32_t words[3];
};
static_assert(sizeof(DoubleBytes) == sizeof(double) && sizeof(LongDoubleBytes) == sizeof(long double));

// The values are constants, made while compiling: the FPU settings under
// test do not touch them.
struct DoubleCase {
    const char *format;
    double value;
    const char *text;
};
const DoubleCase kDoubles[] = {
    {"%.2f", 2.675, "2.67"},
    {"%.17g", 1.0 / 3, "0.33333333333333331"},
    {"%.30f", 0.1, "0.100000000000000005551115123126"},
    {"%.0f", 9223372036854775808.0, "9223372036854775808"},
    {"%e", DBL_MAX, "1.797693e+308"},
    {"%g", DBL_TRUE_MIN, "4.94066e-324"},
    {"%.40e", DBL_TRUE_MIN, "4.9406564584124654417656879286822137236506e-324"},
    {"%f", -0.0035615, "-0.003561"},
    {"%.1f", 0.25, "0.2"},
    {"%.0f", 2.5, "2"},
    {"%.0f", -3.5, "-4"},
    {"%.2f", 0x1.349bd70a3d70bp+10, "1234.44"},
    {"%.2f", 0x1.349bd70a3d70ap+10, "1234.43"},
    {"%.2f", -0x1.04f17ae147ae1p+13, "-8350.18"},
    {"%a", 0.1, "0x1.999999999999ap-4"},
    {"%.1a", 1.0 / 3, "0x1.5p-2"},
    {"%.15g", 1e23, "1e+23"},
    {"%.25f", 1e23, "99999999999999991611392.0000000000000000000000000"},
    {"%.3g", 0.00099996, "0.001"},
    {"%#.0e", 9.5, "1.e+01"},
    {"%.20f", -0.0, "-0.00000000000000000000"},
    {"%.2f", 1e-300, "0.00"},
    {"%.12e", 2.2250738585072009e-308, "2.225073858507e-308"},
};
struct LongDoubleCase {
    const char *format;
    long double value;
    const char *text;
};
const LongDoubleCase kLongDoubles[] = {
    {"%.25Lg", 1.0L / 3, "0.3333333333333333333423684"},
    {"%La", 1.0L / 3, "0xa.aaaaaaaaaaaaaabp-5"},
    {"%.3Le", LDBL_MAX, "1.190e+4932"},
    {"%.2Lf", 2.675L, "2.67"},
    {"%Lg", LDBL_TRUE_MIN, "3.6452e-4951"},
};

struct Result {
    std::string text;
    int length;
    unsigned controlAfter;
};

// The settings reach the x87: this program's own arithmetic changes with
// them (the stored value multiplied by 0.0001 is rounded twice at 64 bits,
// a third is rounded up or down with the rounding control, and has only 24
// bits at 24).
TEST(FormatDll, SettingsReachTheFpu)
{
    volatile double stored = 12344350, tenThousandth = 0.0001, one = 1, three = 3;
    auto product = [&](const fpu::Setting &s) {
        fpu::Scope scope(s);
        return static_cast<double>(stored * tenThousandth);
    };
    auto third = [&](const fpu::Setting &s) {
        fpu::Scope scope(s);
        return static_cast<double>(one / three);
    };
    const fpu::Setting &pc24 = fpu::kSettings[0], &pc53 = fpu::kSettings[4], &up53 = fpu::kSettings[5],
                       &pc64 = fpu::kSettings[8];
    EXPECT_NE(product(pc64), product(pc53));
    EXPECT_NE(third(up53), third(pc53));
    EXPECT_NE(third(pc24), third(pc53));
}

TEST(FormatDll, SameTextUnderEveryFpuSetting)
{
    host::StandInHost h;
    ASSERT_TRUE(h.Load());
    ASSERT_EQ(h.Start(nullptr), 0);
    Formatter *format = dll::Symbols(h.module()).At<Formatter>("_TolmarFormat");
    std::vector<DoubleBytes> doubles;
    for (const DoubleCase &c : kDoubles)
        doubles.push_back(std::bit_cast<DoubleBytes>(c.value));
    std::vector<LongDoubleBytes> longDoubles;
    for (const LongDoubleCase &c : kLongDoubles)
        longDoubles.push_back(std::bit_cast<LongDoubleBytes>(c.value));
    for (const fpu::Setting &setting : fpu::kSettings) {
        SCOPED_TRACE(setting.name);
        std::vector<Result> results;
        {
            fpu::Scope scope(setting);
            char buf[512];
            for (size_t i = 0; i < std::size(kDoubles); ++i) {
                int n = format(buf, kDoubles[i].format, doubles[i]);
                results.push_back({buf, n, fpu::Control()});
            }
            for (size_t i = 0; i < std::size(kLongDoubles); ++i) {
                int n = format(buf, kLongDoubles[i].format, longDoubles[i]);
                results.push_back({buf, n, fpu::Control()});
            }
        }
        size_t i = 0;
        for (const DoubleCase &c : kDoubles) {
            const Result &r = results[i++];
            EXPECT_EQ(r.text, c.text) << c.format << " of " << c.text;
            EXPECT_EQ(r.length, static_cast<int>(r.text.size())) << c.format;
            EXPECT_EQ(r.controlAfter, setting.control()) << c.format;
        }
        for (const LongDoubleCase &c : kLongDoubles) {
            const Result &r = results[i++];
            EXPECT_EQ(r.text, c.text) << c.format << " of " << c.text;
            EXPECT_EQ(r.length, static_cast<int>(r.text.size())) << c.format;
            EXPECT_EQ(r.controlAfter, setting.control()) << c.format;
        }
    }
    EXPECT_EQ(h.Stop(), 0);
}

} // namespace
