// The guard check and dispatch that the loader writes into an image's guard
// pointer slots. Windows machine code calls them in the middle of its own
// indirect calls, so each keeps every register that the call's arguments or
// the Windows convention need, calls MervakLoaderCheckCallTarget (which
// aborts for an invalid target), and only then returns or goes on to the
// target with the stack as the image's caller left it.
//
// Both get the target in x15, with the call's arguments in x0-x8 and
// q0-q7. Saved here: x0-x18 (x18 is the platform register Windows code
// keeps, which Linux code may use freely) and q0-q7; the checker keeps
// x19-x28 and d8-d15 as both conventions do. The frame record keeps the
// x29 chain walkable, and x30 comes back as the caller set it, so the
// dispatch's target returns straight to the image.
.macro CHECK_X15
        stp     x29, x30, [sp, #-304]!
        mov     x29, sp
        stp     x0, x1, [sp, #16]
        stp     x2, x3, [sp, #32]
        stp     x4, x5, [sp, #48]
        stp     x6, x7, [sp, #64]
        stp     x8, x9, [sp, #80]
        stp     x10, x11, [sp, #96]
        stp     x12, x13, [sp, #112]
        stp     x14, x15, [sp, #128]
        stp     x16, x17, [sp, #144]
        str     x18, [sp, #160]
        stp     q0, q1, [sp, #176]
        stp     q2, q3, [sp, #208]
        stp     q4, q5, [sp, #240]
        stp     q6, q7, [sp, #272]
        mov     x0, x15
        bl      MervakLoaderCheckCallTarget
        ldp     q6, q7, [sp, #272]
        ldp     q4, q5, [sp, #240]
        ldp     q2, q3, [sp, #208]
        ldp     q0, q1, [sp, #176]
        ldr     x18, [sp, #160]
        ldp     x16, x17, [sp, #144]
        ldp     x14, x15, [sp, #128]
        ldp     x12, x13, [sp, #112]
        ldp     x10, x11, [sp, #96]
        ldp     x8, x9, [sp, #80]
        ldp     x6, x7, [sp, #64]
        ldp     x4, x5, [sp, #48]
        ldp     x2, x3, [sp, #32]
        ldp     x0, x1, [sp, #16]
        ldp     x29, x30, [sp], #304
.endm

        .text
        .globl  MervakLoaderGuardCheck
        .type   MervakLoaderGuardCheck, %function
        .p2align 2
MervakLoaderGuardCheck:
        CHECK_X15
        ret
        .size   MervakLoaderGuardCheck, . - MervakLoaderGuardCheck

        .globl  MervakLoaderGuardDispatch
        .type   MervakLoaderGuardDispatch, %function
        .p2align 2
MervakLoaderGuardDispatch:
        CHECK_X15
        br      x15
        .size   MervakLoaderGuardDispatch, . - MervakLoaderGuardDispatch

        .section .note.GNU-stack, "", %progbits
