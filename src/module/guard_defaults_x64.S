// The load configuration's guard pointers for x64 and the defaults they
// hold until a loader that enforces the guard replaces them. A guarded call
// passes its target in rcx to the check, and in rax to the dispatch, with the
// call's own arguments in place.
//
// The pointers are defined here, not in C++, so that no compiled code takes
// the defaults' addresses: the compiler would list them as valid call
// targets, and a valid target that only returns, or jumps to rax, would let
// a forged indirect call through. This object is marked as built for the
// guard (@feat.00 bit 11) and lists no address-taken functions, so the
// linker adds nothing of it to the function table.
        .def    @feat.00
        .scl    3
        .type   0
        .endef
        .globl  @feat.00
        .set    @feat.00, 0x800

        .text
        .p2align 4
MervakGuardCheckNothing:
        ret

        .p2align 4
MervakGuardDispatchToTarget:
        jmp     *%rax

// Read-only (.00cfg is merged into .rdata): only the platform's loader
// rewrites them, before the image runs.
        .section .00cfg,"dr"
        .p2align 3
        .globl  __guard_check_icall_fptr
__guard_check_icall_fptr:
        .quad   MervakGuardCheckNothing
        .globl  __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
        .quad   MervakGuardDispatchToTarget
