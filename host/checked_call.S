/*
 * CheckedCall(target, arguments, count), cdecl: calls target with count
 * 32-bit argument words (arguments[0] first, at the lowest address) and
 * returns its eax. On the way back it stores in CheckedCallRemoved how many
 * bytes the target removed from the stack, and in CheckedCallX87 how many
 * values it left on the x87 stack (its TOP before, less TOP after, modulo 8).
 * What it keeps across the call lives in registers that the target must
 * preserve, so checked calls may nest: the table handler runs a form, whose
 * callbacks the form engine calls through here too.
 *
 * CheckedCallReal(target, arguments, count, result), cdecl: the same for a
 * target with a floating-point result, which it pops from the x87 stack
 * into the double at result when the target left one there.
 *
 * CheckedCallWithRegisters, further down, is the same call with every
 * register in the caller's hands.
 *
 * On entry:
 *
 *        +-----------------+
 *   esp  | our return      |  <- CFA - 4
 *        | target          |  <- CFA
 *        | arguments       |  CFA + 4
 *        | count           |  CFA + 8
 *        | (result)        |  CFA + 12, CheckedCallReal's only
 *
 * At the call of the target:
 *
 *        +-----------------+
 *   esp  | arguments[0]    |  the target's arguments, count words
 *        | ...             |
 *        | arguments[n-1]  |
 *        | result, or 0    |  ebp - 4
 *   ebp  | ebp             |  CFA - 20
 *        | esi             |  CFA - 16
 *        | edi             |  CFA - 12
 *        | ebx             |  CFA - 8
 *        | our return      |  CFA - 4
 *        | target ...      |  <- CFA
 *
 * The frame is described from ebp (CFA = ebp + 20) while the arguments go
 * on and come off, so an exception thrown by the target travels through
 * here to CheckedCall's caller, with the four saved registers restored.
 * The two entry points share the description: neither moves esp before
 * the common part.
 */
        .text
        .globl _CheckedCallReal
_CheckedCallReal:
        .cfi_startproc
        movl 16(%esp), %eax             /* result */
        jmp 0f

        .globl _CheckedCall
_CheckedCall:
        xorl %eax, %eax                 /* no result to pop */
0:      pushl %ebx                      /* the C caller's registers */
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebx, 0
        pushl %edi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %edi, 0
        pushl %esi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %esi, 0
        pushl %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl %esp, %ebp                 /* esp before the arguments */
        .cfi_def_cfa_register %ebp      /* CFA = ebp + 20 from here */
        pushl %eax                      /* -4(%ebp): where a result goes */
        movl 20(%ebp), %ebx             /* target */
        movl 24(%ebp), %esi             /* arguments */
        movl 28(%ebp), %ecx             /* count */
1:      testl %ecx, %ecx                /* all pushed? */
        jz 2f
        pushl -4(%esi,%ecx,4)           /* the last argument first */
        decl %ecx
        jmp 1b
2:      fnstsw %ax                      /* TOP in bits 11 to 13 */
        movzwl %ax, %esi                /* kept by the target, so calls may nest */
        movl %esp, %edi                 /* esp at the call, less the return address */
        call *%ebx                      /* the target */
        movl %esp, %ecx                 /* esp as the target left it */
        subl %edi, %ecx
        movl %ecx, _CheckedCallRemoved  /* what the target removed */
        movl %eax, %ebx                 /* its result */
        fnstsw %ax                      /* TOP after the call */
        movl %esi, %ecx                 /* TOP before */
        shrw $11, %cx
        shrw $11, %ax
        subw %ax, %cx                   /* TOP falls by one per value pushed */
        andl $7, %ecx
        movl %ecx, _CheckedCallX87
        movl -4(%ebp), %edx             /* where a result goes, if anywhere */
        testl %edx, %edx
        jz 3f
        jecxz 3f                        /* nothing pushed: nothing to pop */
        fstpl (%edx)                    /* the top value, popped */
3:      movl %ebx, %eax                 /* the target's result */
        movl %ebp, %esp                 /* whatever the target did */
        .cfi_def_cfa_register %esp      /* CFA = esp + 20 */
        popl %ebp                       /* the C caller's registers back */
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebp
        popl %esi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %esi
        popl %edi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %edi
        popl %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_endproc

        .bss
        .balign 4
        .globl _CheckedCallRemoved, _CheckedCallX87
_CheckedCallRemoved:
        .space 4
_CheckedCallX87:
        .space 4

/*
 * CheckedCallWithRegisters(target, arguments, count, registers), cdecl: the
 * checked call with every register in the caller's hands. It pushes the
 * arguments as CheckedCall does, loads eax ecx edx ebx esi edi ebp from
 * *registers (struct CallRegisters, host/checked_call.h), and calls target.
 * On the way back it stores the seven registers as the target left them
 * into *registers, with esp at the call and how far esp ended up from where
 * it was before the arguments, and sets CheckedCallRemoved and
 * CheckedCallX87 as CheckedCall does. It returns 0; it returns 1 instead
 * when the target faulted and the fault recovery (host/checked_call.cpp)
 * brought the thread back through CheckedCallRecover.
 *
 * Every register holds the caller's values while the target runs, so this
 * call keeps what it needs in memory: it does not nest, and no exception
 * may be thrown through it.
 *
 * At the call of the target:
 *
 *        +-----------------+
 *   esp  | arguments[0]    |  <- registers->esp
 *        | ...             |
 *        | arguments[n-1]  |
 *        +-----------------+
 *        | ebp             |  <- CheckedCallSavedEsp, CFA - 20
 *        | esi             |  CFA - 16
 *        | edi             |  CFA - 12
 *        | ebx             |  CFA - 8
 *        | our return      |  CFA - 4
 *        | target ...      |  <- CFA
 *
 * While the target runs, no unwind rule can be given: count words, a number
 * the unwind tables cannot know, lie between esp and the saved registers,
 * and every register the target keeps holds the caller's value. The return
 * address is marked undefined there, so that an unwinder stops at this
 * frame instead of walking a wrong one.
 */
        .text
        .globl _CheckedCallWithRegisters
_CheckedCallWithRegisters:
        .cfi_startproc
        pushl %ebx                      /* the C caller's registers */
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebx, 0
        pushl %edi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %edi, 0
        pushl %esi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %esi, 0
        pushl %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl 20(%esp), %eax             /* target */
        movl %eax, callTarget
        movl 32(%esp), %eax             /* registers */
        movl %eax, callRegisters
        movl 24(%esp), %esi             /* arguments */
        movl 28(%esp), %ecx             /* count */
        movl %esp, _CheckedCallSavedEsp /* where the saved registers begin */
        .cfi_undefined %eip             /* count words follow: no rule from here */
1:      jecxz 2f                        /* all pushed? */
        pushl -4(%esi,%ecx,4)           /* the last argument first */
        decl %ecx
        jmp 1b
2:      fnstsw x87Before                /* TOP in bits 11 to 13 */
        movl callRegisters, %eax
        movl %esp, 28(%eax)             /* esp at the call, less the return address */
        movl 4(%eax), %ecx              /* the caller's registers */
        movl 8(%eax), %edx
        movl 12(%eax), %ebx
        movl 16(%eax), %esi
        movl 20(%eax), %edi
        movl 24(%eax), %ebp
        movl 0(%eax), %eax
        call *callTarget                /* the target */
        pushl %eax                      /* free a register to store through */
        movl callRegisters, %eax        /* the registers as the target left them */
        movl %ecx, 4(%eax)
        movl %edx, 8(%eax)
        movl %ebx, 12(%eax)
        movl %esi, 16(%eax)
        movl %edi, 20(%eax)
        movl %ebp, 24(%eax)
        popl %ecx                       /* the target's eax */
        movl %ecx, 0(%eax)
        movl %esp, %ecx                 /* esp as the target left it */
        subl 28(%eax), %ecx
        movl %ecx, _CheckedCallRemoved  /* what the target removed */
        movl %esp, %ecx
        subl _CheckedCallSavedEsp, %ecx /* 0 when it removed exactly the arguments */
        movl %ecx, 32(%eax)
        fnstsw %ax                      /* TOP after the call */
        movw x87Before, %cx             /* TOP before */
        shrw $11, %cx
        shrw $11, %ax
        subw %ax, %cx                   /* TOP falls by one per value pushed */
        andl $7, %ecx
        movl %ecx, _CheckedCallX87
        movl _CheckedCallSavedEsp, %esp /* whatever the target did */
        .cfi_offset %eip, -4            /* CFA = esp + 20 again, the return at CFA - 4 */
        movl $0, _CheckedCallSavedEsp   /* out of the call: nothing to recover to */
        xorl %eax, %eax                 /* no fault */
        popl %ebp                       /* the C caller's registers back */
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebp
        popl %esi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %esi
        popl %edi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %edi
        popl %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_endproc

/*
 * Where a recovered fault resumes: the fault recovery sets esp to
 * CheckedCallSavedEsp and eip here, so on entry the stack is
 * CheckedCallWithRegisters' after its four pushes (pictured above):
 * CFA = esp + 20. *registers keeps what the caller loaded.
 */
        .globl _CheckedCallRecover
_CheckedCallRecover:
        .cfi_startproc
        .cfi_def_cfa_offset 20
        .cfi_offset %ebx, -8
        .cfi_offset %edi, -12
        .cfi_offset %esi, -16
        .cfi_offset %ebp, -20
        movl _CheckedCallSavedEsp, %esp /* as the recovery set it already */
        movl $0, _CheckedCallSavedEsp   /* out of the call */
        movl $1, %eax                   /* faulted */
        popl %ebp                       /* the C caller's registers back */
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebp
        popl %esi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %esi
        popl %edi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %edi
        popl %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_endproc

        .bss
        .balign 4
        .globl _CheckedCallSavedEsp
_CheckedCallSavedEsp:                   /* inside CheckedCallWithRegisters: its saved registers */
        .space 4
callTarget:
        .space 4
callRegisters:
        .space 4
x87Before:
        .space 2
