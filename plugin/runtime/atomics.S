/*
 * The two atomic operations that the i386 lacks and the runtime's pieces
 * name: libsupc++'s exception reference counts add with fetch-and-add
 * (XADD, an i486 instruction), and libgcc's thread mutexes try their lock
 * with compare-and-swap (CMPXCHG, also the i486). Compiled for the i386, the
 * compiler calls these functions instead.
 *
 * Both run only while _CRT_MT is set (plugin/runtime/crt.cpp), which the
 * plug-in never does: it runs on the host's one thread. Should that change,
 * they stay atomic against each other through one lock taken with XCHG, the
 * one read-modify-write instruction that the i386 always performs locked.
 * They are not atomic against a LOCK-prefixed instruction on the same word.
 */

        .bss
        .p2align 2
atomicLock:
        .space 4                        /* 0 free, 1 taken */

/* Takes atomicLock; clobbers %eax. */
.macro TAKE_LOCK
1:      movl $1, %eax
        xchgl %eax, atomicLock          /* locked by the processor itself */
        testl %eax, %eax
        jnz 1b                          /* someone holds it: try again */
.endm

/* Gives atomicLock back: an aligned store is seen whole. */
.macro GIVE_LOCK
        movl $0, atomicLock
.endm

/*
 * unsigned __atomic_fetch_add_4(volatile void *mem, unsigned value,
 *                               int order), cdecl: adds value to *mem and
 * returns what *mem held before. On entry:
 *
 *        +-----------------+
 *   esp  | caller's return |
 *        | mem             |  esp + 4
 *        | value           |  esp + 8
 *        | order           |  esp + 12 (every order is kept)
 */
        .text
        .globl ___atomic_fetch_add_4
        .def ___atomic_fetch_add_4; .scl 2; .type 32; .endef
        .p2align 4
___atomic_fetch_add_4:
        .cfi_startproc
        TAKE_LOCK
        movl 4(%esp), %ecx              /* mem */
        movl (%ecx), %eax               /* the old value: the result */
        movl 8(%esp), %edx              /* value */
        addl %eax, %edx
        movl %edx, (%ecx)               /* the sum */
        GIVE_LOCK
        ret
        .cfi_endproc

/*
 * unsigned __sync_val_compare_and_swap_4(volatile void *mem,
 *                                        unsigned expected,
 *                                        unsigned desired), cdecl: stores
 * desired in *mem if *mem holds expected, and returns what *mem held before.
 * On entry:
 *
 *        +-----------------+
 *   esp  | caller's return |
 *        | mem             |  esp + 4
 *        | expected        |  esp + 8
 *        | desired         |  esp + 12
 */
        .globl ___sync_val_compare_and_swap_4
        .def ___sync_val_compare_and_swap_4; .scl 2; .type 32; .endef
        .p2align 4
___sync_val_compare_and_swap_4:
        .cfi_startproc
        TAKE_LOCK
        movl 4(%esp), %ecx              /* mem */
        movl (%ecx), %eax               /* the old value: the result */
        cmpl 8(%esp), %eax              /* expected? */
        jne 2f
        movl 12(%esp), %edx             /* desired */
        movl %edx, (%ecx)
2:      GIVE_LOCK
        ret
        .cfi_endproc
