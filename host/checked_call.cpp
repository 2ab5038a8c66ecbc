#include "host/checked_call.h"

#include <windows.h>

extern "C" {
// Inside CheckedCallWithRegisters: where its saved registers begin; 0 outside.
extern uint32_t CheckedCallSavedEsp __asm__("_CheckedCallSavedEsp");
void CheckedCallRecover() __asm__("_CheckedCallRecover");
}

namespace host {
namespace {

DWORD recoveringThread;

// Takes a faulting thread back to CheckedCallWithRegisters' caller. Only
// errors count: informational exceptions (debug output and the like) pass
// on, and so does a fault outside that call.
LONG CALLBACK Recover(EXCEPTION_POINTERS *e)
{
    DWORD code = e->ExceptionRecord->ExceptionCode;
    if (GetCurrentThreadId() != recoveringThread || (code & 0xC0000000) != 0xC0000000 ||
        CheckedCallSavedEsp == 0)
        return EXCEPTION_CONTINUE_SEARCH;
    RecoverFromFaults::code = code;
    e->ContextRecord->Eip = reinterpret_cast<DWORD>(&CheckedCallRecover);
    e->ContextRecord->Esp = CheckedCallSavedEsp;
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

uint32_t RecoverFromFaults::code;

RecoverFromFaults::RecoverFromFaults()
{
    code = 0;
    recoveringThread = GetCurrentThreadId();
    handler_ = AddVectoredExceptionHandler(1, &Recover);
}

RecoverFromFaults::~RecoverFromFaults()
{
    RemoveVectoredExceptionHandler(handler_);
    recoveringThread = 0;
}

} // namespace host
