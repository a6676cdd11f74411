// The load configuration's default guard targets for ARM64, used until a
// loader that enforces the guard replaces them. A guarded call passes its
// target in x15, with the call's own arguments (x0-x8, q0-q7) in place; the
// check must preserve them.
        .text
        .globl  MervakGuardCheckNothing
        .p2align 2
MervakGuardCheckNothing:
        ret

        .globl  MervakGuardDispatchToTarget
        .p2align 2
MervakGuardDispatchToTarget:
        br      x15
