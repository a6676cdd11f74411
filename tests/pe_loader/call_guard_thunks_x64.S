// The guard check and dispatch that the loader writes into an image's guard
// pointer slots. Windows machine code calls them in the middle of its own
// indirect calls, so each keeps every register that the call's arguments or
// the Windows convention need, calls MervakLoaderCheckCallTarget (which
// aborts for an invalid target), and only then returns or goes on to the
// target with the stack as the image's caller left it.
//
// The check gets the target in rcx; the dispatch in rax, with the call's
// arguments in rcx, rdx, r8, r9 and on the stack above its return address.
// The volatile registers are saved here; the checker is an ms_abi function,
// so it keeps the rest (rsi and rdi among them, which the SysV convention
// does not keep).
.macro CHECK_TARGET target
        push    %rax
        push    %rcx
        push    %rdx
        push    %r8
        push    %r9
        push    %r10
        push    %r11
        // 16-byte aligned here (entered at 8 mod 16, plus 7 pushes): shadow
        // space for the checker, then xmm0-xmm5.
        sub     $0x80, %rsp
        movaps  %xmm0, 0x20(%rsp)
        movaps  %xmm1, 0x30(%rsp)
        movaps  %xmm2, 0x40(%rsp)
        movaps  %xmm3, 0x50(%rsp)
        movaps  %xmm4, 0x60(%rsp)
        movaps  %xmm5, 0x70(%rsp)
        mov     \target, %rcx
        call    MervakLoaderCheckCallTarget@PLT
        movaps  0x20(%rsp), %xmm0
        movaps  0x30(%rsp), %xmm1
        movaps  0x40(%rsp), %xmm2
        movaps  0x50(%rsp), %xmm3
        movaps  0x60(%rsp), %xmm4
        movaps  0x70(%rsp), %xmm5
        add     $0x80, %rsp
        pop     %r11
        pop     %r10
        pop     %r9
        pop     %r8
        pop     %rdx
        pop     %rcx
        pop     %rax
.endm

        .text
        .globl  MervakLoaderGuardCheck
        .type   MervakLoaderGuardCheck, @function
        .p2align 4
MervakLoaderGuardCheck:
        CHECK_TARGET %rcx
        ret
        .size   MervakLoaderGuardCheck, . - MervakLoaderGuardCheck

        .globl  MervakLoaderGuardDispatch
        .type   MervakLoaderGuardDispatch, @function
        .p2align 4
MervakLoaderGuardDispatch:
        CHECK_TARGET %rax
        jmp     *%rax
        .size   MervakLoaderGuardDispatch, . - MervakLoaderGuardDispatch

        .section .note.GNU-stack, "", %progbits
