// The one i386 call harness of the stand-in host and the tests
// (host/checked_call.S): a call with a given number of 32-bit argument
// words that tells what the target did to the stack and the x87 stack, and
// its variant with every register in the caller's hands, whose faults can
// be recovered from.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

extern "C" {

// Calls target with count argument words, arguments[0] at the lowest
// address, and returns its eax. Afterwards CheckedCallRemoved holds the
// bytes the target removed from the stack, and CheckedCallX87 how many
// values it left on the x87 stack. Checked calls nest, and an exception
// thrown by the target reaches the caller. CheckedCallReal does the same
// for a target with a floating-point result, and pops the value it left on
// top into *result.
int32_t __cdecl CheckedCall(const void *target, const uint32_t *arguments, uint32_t count)
    __asm__("_CheckedCall");
int32_t __cdecl CheckedCallReal(const void *target, const uint32_t *arguments, uint32_t count,
                                double *result) __asm__("_CheckedCallReal");
extern uint32_t CheckedCallRemoved __asm__("_CheckedCallRemoved");
extern uint32_t CheckedCallX87 __asm__("_CheckedCallX87");

// The registers of CheckedCallWithRegisters: the seven it loads before the
// call, and after it the seven as the target left them, esp at the call
// (the return address not yet pushed), and how far esp ended up from where
// it was before the arguments were pushed: 0 when the target removed
// exactly its arguments.
struct CallRegisters {
    uint32_t eax, ecx, edx, ebx, esi, edi, ebp;
    uint32_t esp = 0;
    int32_t stackDelta = 0;
};
static_assert(offsetof(CallRegisters, eax) == 0 && offsetof(CallRegisters, ebp) == 24 &&
              offsetof(CallRegisters, esp) == 28 && offsetof(CallRegisters, stackDelta) == 32);

// The checked call with the caller's registers: loads the seven registers
// from *registers, calls, and stores them back as above; CheckedCallRemoved
// and CheckedCallX87 as for CheckedCall. Returns 0, or 1 when the target
// faulted while a RecoverFromFaults of this thread was alive. It does not
// nest, and no exception may be thrown through it.
int32_t __cdecl CheckedCallWithRegisters(const void *target, const uint32_t *arguments,
                                         uint32_t count, CallRegisters *registers)
    __asm__("_CheckedCallWithRegisters");

} // extern "C"

// While alive, a fault on this thread inside CheckedCallWithRegisters (an
// exception of error severity) ends that call with 1; code holds the
// exception's code. Faults elsewhere pass on as if it were not there.
class RecoverFromFaults {
public:
    RecoverFromFaults();
    ~RecoverFromFaults();
    RecoverFromFaults(const RecoverFromFaults &) = delete;
    RecoverFromFaults &operator=(const RecoverFromFaults &) = delete;
    static uint32_t code;

private:
    void *handler_;
};

} // namespace host
