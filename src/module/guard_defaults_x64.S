// The load configuration's default guard targets for x64, used until a
// loader that enforces the guard replaces them. A guarded call passes its
// target in rcx to the check, and in rax to the dispatch, with the call's
// own arguments in place.
        .text
        .globl  MervakGuardCheckNothing
        .p2align 4
MervakGuardCheckNothing:
        ret

        .globl  MervakGuardDispatchToTarget
        .p2align 4
MervakGuardDispatchToTarget:
        jmp     *%rax
