// The product of two doubles rounded to the nearest double, a tie to the
// one with the even last bit, from the operands' bit patterns to the
// result's, by integer arithmetic alone. The FPU is neither used nor
// touched: the product does not depend on the precision or rounding control
// that the host has set, and raises no exception that the host may have
// unmasked.
#pragma once
#include <cstdint>

uint64_t RoundedProduct(uint64_t a, uint64_t b);
