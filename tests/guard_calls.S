/*
 * Helpers for the guard tests, which call through the stand-in host's
 * checked call with registers (host/checked_call.S): guards made by the
 * DLL's own guard macro over test rows, and a stand-in for a system
 * function that changes ecx and edx.
 */
#include "binding/api_guard.inc"

        .bss
        .p2align 2
        .globl _FakeTarget
_FakeTarget:    .long 0                 /* what ClobberOnReturn calls */
FakeReturn:     .long 0                 /* its caller's return address */

/*
 * A stand-in that calls _FakeTarget with its caller's arguments and then
 * changes ecx and edx. It keeps its caller's return address in FakeReturn,
 * a place the unwind tables cannot name: from the pop to the final jump the
 * return address is marked undefined, so an unwinder stops here.
 *
 *   on entry:        esp -> return        after the pop:  esp -> arg 1 ...
 *                           arg 1 ...                     (return in FakeReturn)
 */
        .text
        .globl _ClobberOnReturn
        .p2align 4
_ClobberOnReturn:
        .cfi_startproc
        popl FakeReturn                 /* the arguments stay where they are */
        .cfi_adjust_cfa_offset -4       /* CFA = esp */
        .cfi_undefined %eip             /* the return address: in FakeReturn */
        call *_FakeTarget               /* which removes them */
        movl $0xBADC0C0C, %ecx          /* changed on return */
        movl $0xBADD0D0D, %edx
        jmp *FakeReturn                 /* back to the caller */
        .cfi_endproc

/* Guards for 0 to 8 and 10 arguments, each over a row of its own. */
        .macro TEST_GUARD args
        .data
        .p2align 2
TestGuardRow_\args:
        .long 0
        .section .rdata$guards, "dr"
        .long \args, TestGuard_\args, TestGuardRow_\args
        API_GUARD TestGuard_\args, TestGuardRow_\args, \args
        .endm

        .section .rdata$guards, "dr"
        .p2align 2
        .globl _TestGuards
_TestGuards:
        .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10
        TEST_GUARD \n
        .endr
        .section .rdata$guards, "dr"
TestGuardsEnd:
        .section .rdata, "dr"
        .p2align 2
        .globl _TestGuardCount
_TestGuardCount:
        .long (TestGuardsEnd - _TestGuards) / 12
