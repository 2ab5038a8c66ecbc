#include "mmimport/rounded_product.h"

namespace {

constexpr uint64_t kSign = 1ULL << 63;
constexpr uint64_t kInfinity = 0x7FFULL << 52;
constexpr uint64_t kQuiet = 1ULL << 51;
constexpr uint64_t kDefaultNaN = kSign | kInfinity | kQuiet; // the processor's, for inf · 0
constexpr uint64_t kLeadingBit = 1ULL << 52;

// A finite non-zero operand as m · 2^e, m of 53 bits (its leading bit set).
void unpack(uint64_t bits, uint64_t &m, int &e)
{
    int field = static_cast<int>(bits >> 52 & 0x7FF);
    m = bits & (kLeadingBit - 1);
    if (field != 0) {
        m |= kLeadingBit;
        e = field - 1075;
        return;
    }
    e = -1074; // subnormal: shifted up to the leading bit
    while (!(m & kLeadingBit)) {
        m <<= 1;
        --e;
    }
}

} // namespace

uint64_t RoundedProduct(uint64_t a, uint64_t b)
{
    uint64_t sign = (a ^ b) & kSign;
    uint64_t absA = a & ~kSign, absB = b & ~kSign;
    if (absA > kInfinity || absB > kInfinity) // a NaN: the first one, made quiet
        return (absA > kInfinity ? a : b) | kQuiet;
    if (absA == kInfinity || absB == kInfinity)
        return absA == 0 || absB == 0 ? kDefaultNaN : sign | kInfinity;
    if (absA == 0 || absB == 0)
        return sign;

    uint64_t ma, mb;
    int ea, eb;
    unpack(a, ma, ea);
    unpack(b, mb, eb);

    // The exact product ma · mb, 105 or 106 bits, from four 32-bit products.
    uint64_t a0 = ma & 0xFFFFFFFF, a1 = ma >> 32, b0 = mb & 0xFFFFFFFF, b1 = mb >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
    uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32); // bits 64 and up
    uint64_t low = middle << 32 | (p00 & 0xFFFFFFFF);

    // Its top 64 bits, the bits below them kept as one sticky bit: the
    // rounding looks at bit 52 of the product or higher, far above it.
    uint64_t top = high << 22 | low >> 42 | ((low & ((1ULL << 42) - 1)) != 0);
    int e = ea + eb + 42;                    // the product is top · 2^e
    int lead = top >> 63 ? 63 : 62;          // the product has 105 or 106 bits
    int exponent = e + lead;                 // the power of two of its leading bit

    // Bits of top below the result's last bit: 53 bits are kept when the
    // result is normal, fewer below 2^-1022, down to the bit of 2^-1074.
    int drop = exponent >= -1022 ? lead - 52 : -1074 - e;
    uint64_t kept, rest, half;
    if (drop >= 64) {
        kept = 0;
        rest = drop == 64 ? top : 0; // further down, below half of the smallest subnormal
        half = 1ULL << 63;
    } else {
        kept = top >> drop;
        rest = top & ((1ULL << drop) - 1);
        half = 1ULL << (drop - 1);
    }
    kept += rest > half || (rest == half && (kept & 1));

    if (exponent > 1023)
        return sign | kInfinity;
    // The exponent field below the leading bit of kept: a carry of the
    // rounding into a new bit lands in the field, as does a subnormal
    // rounded up to the smallest normal.
    uint64_t bits = (exponent >= -1022 ? static_cast<uint64_t>(exponent + 1022) << 52 : 0) + kept;
    return bits >= kInfinity ? sign | kInfinity : sign | bits;
}
