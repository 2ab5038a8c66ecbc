/*
 * RegisterProbe@4, stdcall with one argument: a "host service" for the
 * binding tests that records the eight registers and its argument as it
 * receives them, counts its calls, and returns 0x600DF00D.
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
