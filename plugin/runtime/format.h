// The runtime's printf-style formatter. It also stands in for wsprintfA.
//
// The C library's conversions (d i u o x X c s p n f F e E g G a A %, the
// flags, widths and precisions given or taken with *, and the length
// modifiers hh h l ll j z t L, with I64 for ll). Floating-point text is the
// correctly rounded text of the exact binary value, whatever the FPU's
// settings. Where this formatter chooses:
// - %p writes all the pointer's hexadecimal digits in upper case, no 0x;
// - %lc and %ls write the Mazovia code page, '?' for what it lacks;
// - an unknown or unfinished conversion ends the reading of arguments: it
//   and the rest of the format are copied as they stand.
// A text longer than INT_MAX characters, or a width or precision above
// INT_MAX, is refused: the result is -1, the buffer holds what came before.
#pragma once
#include <cstdarg>
#include <cstddef>

#ifndef _WIN32
#define __cdecl // one convention only off 32-bit Windows (unit tests on the build machine)
#endif

// Formats into buf, writing at most cap - 1 characters and a terminating
// zero (nothing when cap is 0). Returns the length the full text would have.
int FormatV(char *buf, size_t cap, const char *format, va_list args);
int FormatBounded(char *buf, size_t cap, const char *format, ...);

// wsprintfA's contract: the buffer is not bounded; the caller sizes it.
// Returns the number of characters written without the terminating zero.
extern "C" int __cdecl TolmarFormat(char *buf, const char *format, ...);
