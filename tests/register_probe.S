/*
 * Targets for the binding tests. RegisterProbe@4, stdcall with one
 * argument: a "host service" that records the eight registers and its
 * argument as it receives them, counts its calls, and returns 0x600DF00D.
 * RegisterChanger: below.
 */
        .data
        .globl _ProbeSeen
_ProbeSeen:             .space 40       /* eax ecx edx ebx esp ebp esi edi, argument, calls */

        .text
        .globl _RegisterProbe@4
_RegisterProbe@4:
        .cfi_startproc                  /* the stack untouched: CFA = esp + 4 throughout */
        movl %eax, _ProbeSeen+0         /* the registers as received */
        movl %ecx, _ProbeSeen+4
        movl %edx, _ProbeSeen+8
        movl %ebx, _ProbeSeen+12
        movl %esp, _ProbeSeen+16
        movl %ebp, _ProbeSeen+20
        movl %esi, _ProbeSeen+24
        movl %edi, _ProbeSeen+28
        movl 4(%esp), %eax              /* the argument */
        movl %eax, _ProbeSeen+32
        incl _ProbeSeen+36              /* calls */
        movl $0x600DF00D, %eax          /* the result */
        ret $4                          /* the argument removed */
        .cfi_endproc

/*
 * RegisterChanger, cdecl without arguments: leaves 0x0E0A0001 to 0x0E0B0007
 * in eax ecx edx ebx esi edi ebp, in that order, for a caller that checks
 * what a call gives back. Its own caller's ebx, esi, edi and ebp are lost:
 * only a caller that keeps them itself may call it.
 */
        .globl _RegisterChanger
_RegisterChanger:
        .cfi_startproc                  /* the stack untouched: CFA = esp + 4 throughout */
        movl $0x0E0A0001, %eax
        movl $0x0E0C0002, %ecx
        movl $0x0E0D0003, %edx
        movl $0x0E0B0004, %ebx
        movl $0x0E050005, %esi
        movl $0x0E0D0006, %edi
        movl $0x0E0B0007, %ebp
        ret
        .cfi_endproc
