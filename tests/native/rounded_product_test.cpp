// The list's value: the product of two doubles rounded once, to the nearest,
// by integer arithmetic; against this machine's own multiplication, which
// rounds so (SSE2), and against the x87's at its full precision, which
// rounds twice.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "mmimport/rounded_product.h"
#include "plugin/runtime/format.h"

namespace {

double Product(double a, double b)
{
    return std::bit_cast<double>(RoundedProduct(std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(b)));
}

std::string TwoDecimals(double v)
{
    char text[64];
    FormatBounded(text, sizeof text, "%.2f", v);
    return text;
}

// Stored ten-thousandths whose product with 0.0001 lies next to a half
// hundredth: rounded twice (to the x87's 64 bits, then to the double) it
// lands one unit in the last place away, and the list shows the other text.
TEST(RoundedProduct, ListValuesNextToAHalfHundredth)
{
    struct Case {
        double stored;
        const char *text;
    };
    const Case cases[] = {{12344350, "1234.44"}, {-83501850, "-8350.18"}, {96450, "9.65"},
                          {889250, "88.92"},     {1234567, "123.46"}};
    for (const Case &c : cases) {
        volatile double tenThousandth = 0.0001; // multiplied at run time
        double product = Product(c.stored, 0.0001);
        EXPECT_EQ(product, c.stored * tenThousandth) << c.stored;
        EXPECT_EQ(TwoDecimals(product), c.text) << c.stored;
        if (c.stored != 1234567) { // the fixture: rounded twice, another text
            long double extended = static_cast<long double>(c.stored) * static_cast<long double>(0.0001);
            double twice = static_cast<double>(extended);
            EXPECT_NE(TwoDecimals(twice), c.text) << c.stored;
        }
    }
}

// Against the machine's multiplication over random operands of every kind:
// any bit patterns (subnormals, infinities, NaNs), products that fall below
// the normal range or overflow, stored values times 0.0001, and ties.
TEST(RoundedProduct, AgreesWithTheMachine)
{
    uint64_t state = 20261211;
    auto next = [&state] { // splitmix64
        uint64_t z = state += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    };
    int compared = 0;
    for (int i = 0; i < 3000000; ++i) {
        uint64_t a = next(), b = next();
        switch (i % 5) {
        case 0: break; // any bit patterns
        case 1: // products near the bottom and the top of the range
            a = (a & ~(0x7FFULL << 52)) | (next() % 200 + (i % 8 == 1 ? 0 : 900)) << 52;
            b = (b & ~(0x7FFULL << 52)) | (next() % 200 + (i % 8 == 1 ? 0 : 900)) << 52;
            break;
        case 2: // a stored value in ten-thousandths
            a = std::bit_cast<uint64_t>(static_cast<double>(static_cast<int64_t>(a % 2000000000000) -
                                                            1000000000000));
            b = std::bit_cast<uint64_t>(0.0001);
            break;
        case 3: // a decimal stored value
            a = std::bit_cast<uint64_t>(static_cast<double>(a % 100000000) /
                                        std::pow(10.0, static_cast<int>(b % 8)));
            b = std::bit_cast<uint64_t>(0.0001);
            break;
        case 4: // odd integers of 27 and 28 bits: the product has a bit or two past
                // the 53rd, and many a tie
            a = std::bit_cast<uint64_t>(std::ldexp(static_cast<double>(a >> 37 | 1 | 1ULL << 26),
                                                   static_cast<int>(b % 200) - 100));
            b = std::bit_cast<uint64_t>(static_cast<double>(next() >> 36 | 1 | 1ULL << 27));
            break;
        }
        volatile double x = std::bit_cast<double>(a), y = std::bit_cast<double>(b);
        double machine = x * y;
        uint64_t got = RoundedProduct(a, b);
        if (std::isnan(machine)) {
            ASSERT_TRUE(std::isnan(std::bit_cast<double>(got))) << std::hexfloat << x << " * " << y;
            continue;
        }
        ASSERT_EQ(got, std::bit_cast<uint64_t>(machine))
            << std::hexfloat << x << " * " << y << " = " << machine << ", got " << std::bit_cast<double>(got);
        ++compared;
    }
    EXPECT_GT(compared, 2000000);
}

TEST(RoundedProduct, SpecialOperands)
{
    const double inf = INFINITY;
    EXPECT_EQ(Product(-0.0, 5.0), 0.0);
    EXPECT_TRUE(std::signbit(Product(-0.0, 5.0)));
    EXPECT_EQ(Product(inf, -2.0), -inf);
    EXPECT_TRUE(std::isnan(Product(inf, 0.0)));
    EXPECT_TRUE(std::isnan(Product(NAN, 1.0)));
    EXPECT_EQ(Product(DBL_MAX, 2.0), inf);
    EXPECT_EQ(Product(DBL_TRUE_MIN, 0.5), 0.0);          // a tie, to the even 0
    EXPECT_EQ(Product(DBL_TRUE_MIN, 0.75), DBL_TRUE_MIN); // above the tie
    EXPECT_EQ(Product(DBL_MIN, 1.0 - DBL_EPSILON / 2), DBL_MIN); // rounded up into the normal range
}

} // namespace
