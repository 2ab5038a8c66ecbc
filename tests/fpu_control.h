// The x87's precision and rounding control, as a host may set them before
// it calls the plug-in: every combination, and a scope that sets one and
// puts the previous one back.
#pragma once
#include <float.h>

namespace fpu {

struct Setting {
    const char *name;
    unsigned precision, rounding; // _PC_* and _RC_* of <float.h>
    unsigned control() const { return precision | rounding; }
};

inline constexpr Setting kSettings[] = {
    {"24-bit, to nearest", _PC_24, _RC_NEAR}, {"24-bit, up", _PC_24, _RC_UP},
    {"24-bit, down", _PC_24, _RC_DOWN},       {"24-bit, toward zero", _PC_24, _RC_CHOP},
    {"53-bit, to nearest", _PC_53, _RC_NEAR}, {"53-bit, up", _PC_53, _RC_UP},
    {"53-bit, down", _PC_53, _RC_DOWN},       {"53-bit, toward zero", _PC_53, _RC_CHOP},
    {"64-bit, to nearest", _PC_64, _RC_NEAR}, {"64-bit, up", _PC_64, _RC_UP},
    {"64-bit, down", _PC_64, _RC_DOWN},       {"64-bit, toward zero", _PC_64, _RC_CHOP},
};

// The precision and rounding control in force.
inline unsigned Control() { return _controlfp(0, 0) & (_MCW_PC | _MCW_RC); }

class Scope {
public:
    explicit Scope(const Setting &s) : saved_(Control()) { _controlfp(s.control(), _MCW_PC | _MCW_RC); }
    ~Scope() { _controlfp(saved_, _MCW_PC | _MCW_RC); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    unsigned saved_;
};

} // namespace fpu
