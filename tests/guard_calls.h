// Instruction-level helpers for the guard tests (tests/guard_calls.S); the
// tests call through host::CheckedCallWithRegisters (host/checked_call.h).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// One guard made by the guard macro of the DLL (binding/api_guard.inc) for a
// function of `args` arguments, calling through `row`.
struct TestGuard {
    uint32_t args;
    void *guard;
    void **row;
};
extern const TestGuard TestGuards[];
extern const uint32_t TestGuardCount;

// Calls FakeTarget (null at start, a stdcall function) with the caller's
// arguments, then returns to the caller with ecx and edx set to ClobberedEcx
// and ClobberedEdx, as a system function may leave them. Not reentrant.
void ClobberOnReturn();
extern void *FakeTarget;
constexpr uint32_t ClobberedEcx = 0xBADC0C0C;
constexpr uint32_t ClobberedEdx = 0xBADD0D0D;

} // extern "C"
