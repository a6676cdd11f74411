// The load configuration's guard pointers for ARM64 and the defaults they
// hold until a loader that enforces the guard replaces them. A guarded call
// passes its target in x15, with the call's own arguments (x0-x8, q0-q7) in
// place; the check must preserve them.
//
// The pointers are defined here, not in C++, so that no compiled code takes
// the defaults' addresses: the compiler would list them as valid call
// targets, and a valid target that only returns, or branches to x15, would
// let a forged indirect call through. This object is marked as built for
// the guard (@feat.00 bit 11) and lists no address-taken functions, so the
// linker adds nothing of it to the function table.
        .def    "@feat.00"
        .scl    3
        .type   0
        .endef
        .globl  "@feat.00"
        .set    "@feat.00", 0x800

        .text
        .p2align 2
MervakGuardCheckNothing:
        ret

        .p2align 2
MervakGuardDispatchToTarget:
        br      x15

// Read-only (.00cfg is merged into .rdata): only the platform's loader
// rewrites them, before the image runs.
        .section .00cfg,"dr"
        .p2align 3
        .globl  __guard_check_icall_fptr
__guard_check_icall_fptr:
        .xword  MervakGuardCheckNothing
        .globl  __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
        .xword  MervakGuardDispatchToTarget
