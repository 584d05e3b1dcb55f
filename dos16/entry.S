// The way in and out of the C++ code on a real PC in real mode.
//
// dos16_com_start: DOS starts a .COM file here (CS = DS = ES = SS = the PSP, IP = 0x100, which
// the program's code block passes on to here). It clears .bss and calls dos16_start.
//
// dos16_thunk: every routine the machine enters from outside (an interrupt handler, a far
// routine, a driver call-back) is a 5-byte CALL FAR to here, written at the routine's offset of
// the program's code segment. The thunk takes the return address that call pushed to learn
// which routine it is, saves the whole 386 register set (with FS, GS and the upper halves,
// which a 386 foreground program keeps its own values in), builds the register file from the
// registers it was entered with, and runs the C++ routine on a stack of its own in the program's
// memory. The routine's answer in the file then goes back into the registers, and the routine's
// pc::Return says how it returns: IRET, RETF 2 with the file's flags, or RETF.
//
// dos16_far_call: the interrupts and far calls the C++ code makes, with the register file's
// registers loaded and stored back.
//
// Routines nest: an interrupt may come while C++ code runs, or while DOS or a BIOS runs on the
// C++ stack, or DOS may call a handler (INT 23h, 24h, 28h) on a stack of its own in the middle
// of a call the C++ code made. A frame on our own segment's stack grows the C++ stack below
// the frame (leaving FRAME_ROOM bytes there for the routine's own pushes at SS:SP); a frame on
// a foreign stack starts at the top of the resident stack when no routine runs, else below the
// point where the innermost routine left the C++ stack to make its call.

    .code16

    // pc::Return
    RETURN_NORMAL = 0
    RETURN_KEEP_FLAGS = 1

    // Offsets in pc::Registers.
    R_AX = 0
    R_BX = 2
    R_CX = 4
    R_DX = 6
    R_SI = 8
    R_DI = 10
    R_BP = 12
    R_SP = 14
    R_CS = 16
    R_DS = 18
    R_ES = 20
    R_SS = 22
    R_FLAGS = 24
    REGISTERS_BYTES = 26

    // What PUSHAD leaves, from its lowest address.
    PA_EDI = 0
    PA_ESI = 4
    PA_EBP = 8
    PA_EBX = 16
    PA_EDX = 20
    PA_ECX = 24
    PA_EAX = 28

    FLAG_TRAP_AND_INTERRUPT = 0x0300
    FLAG_INTERRUPT = 0x0200

    CALL_FAR_BYTES = 5
    FRAME_ROOM = 128
    // 540 bytes measured at the deepest in a watcher (the DOSBox mail case, tests/dos16/run-case),
    // and room for what DOSBox does not drive: a critical error or a deeper BIOS under the C++
    // code. A program whose routines nest deeper says its own (dos16_com's RESIDENT_STACK).
#ifdef DOS16_RESIDENT_STACK_BYTES
    RESIDENT_STACK_BYTES = DOS16_RESIDENT_STACK_BYTES
#else
    RESIDENT_STACK_BYTES = 896
#endif
    STACK_PATTERN = 0x5A

    // Start-up only: linked after the resident part, where DOS takes it back.
    .section .text.dos16_com_start, "ax", @progbits
    .globl dos16_com_start
dos16_com_start:
    movzwl %sp, %esp
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    // The resident stack starts out as a pattern, so that a test can see how deep it was used.
    movw $resident_stack, %di
    movw $RESIDENT_STACK_BYTES, %cx
    movb $STACK_PATTERN, %al
    rep stosb
    calll dos16_start
    movw $0x4C00, %ax       // a program that comes back ends with code 0
    int $0x21

    // The resident pieces, each in a section of its own, so that a program's code segment can
    // take them into its free room (dos16/code_rooms.ld).
    .section .text.dos16_thunk, "ax", @progbits

    .globl dos16_thunk
dos16_thunk:
    pushfw
    cli
    pushw %ds
    pushw %cs
    popw %ds                // our own variables
    popw scratch_ds
    popw scratch_flags
    popw scratch_ip         // the routine's offset + CALL_FAR_BYTES
    popw scratch_cs         // the program's code segment
    movw %ss, scratch_ss
    movl %esp, scratch_esp  // SS:SP is now where the routine's frame lies
    movw %ax, scratch_ax

    movw %ds, %ax
    cmpw %ax, scratch_ss
    jne 1f
    movzwl %sp, %esp        // the frame is on our own stack: go on below it
    subl $FRAME_ROOM, %esp
    jmp 3f
1:  movw %ax, %ss
    cmpw $0, depth
    jne 2f
    movl $resident_stack_top, %esp
    jmp 3f
2:  movzwl stack_next, %esp
3:  incw depth

    movw scratch_ax, %ax    // the upper halves are still the caller's
    pushl scratch_esp
    pushal
    pushw %fs
    pushw %gs
    // The register file, from its last field down.
    pushw scratch_flags
    pushw scratch_ss
    pushw %es
    pushw scratch_ds
    pushw scratch_cs
    pushw scratch_esp       // SP: the low half
    pushw %bp
    pushw %di
    pushw %si
    pushw %dx
    pushw %cx
    pushw %bx
    pushw %ax

    pushw %ds
    popw %es
    cld
    movzwl %sp, %eax        // &file
    movzwl scratch_ip, %ecx
    subl $CALL_FAR_BYTES, %ecx
    pushl %ecx
    pushl %eax
    calll dos16_dispatch    // AL: the pc::Return
    addl $8, %esp

    cli
    decw depth
    movb %al, scratch_how
    movw %sp, %bp
    // The file's low halves over the saved 32-bit registers.
    PA = REGISTERS_BYTES + 4
    movw R_AX(%bp), %ax
    movw %ax, PA+PA_EAX(%bp)
    movw R_BX(%bp), %ax
    movw %ax, PA+PA_EBX(%bp)
    movw R_CX(%bp), %ax
    movw %ax, PA+PA_ECX(%bp)
    movw R_DX(%bp), %ax
    movw %ax, PA+PA_EDX(%bp)
    movw R_SI(%bp), %ax
    movw %ax, PA+PA_ESI(%bp)
    movw R_DI(%bp), %ax
    movw %ax, PA+PA_EDI(%bp)
    movw R_BP(%bp), %ax
    movw %ax, PA+PA_EBP(%bp)
    movw R_DS(%bp), %ax
    movw %ax, scratch_ds
    movw R_ES(%bp), %ax
    movw %ax, scratch_es
    movw R_SS(%bp), %ax
    movw %ax, scratch_ss
    movw R_FLAGS(%bp), %ax
    movw %ax, scratch_flags
    movw R_SP(%bp), %ax
    movw %ax, scratch_sp
    addw $REGISTERS_BYTES, %sp
    popw %gs
    popw %fs
    popal
    popl scratch_esp        // the caller's upper half of ESP ...
    pushw scratch_sp
    popw scratch_esp        // ... under the file's SP
    movw %cs:scratch_es, %es
    movw %cs:scratch_ss, %ss
    movl %cs:scratch_esp, %esp
    movw %cs:scratch_ds, %ds
    cmpb $RETURN_NORMAL, %cs:scratch_how
    je 7f
    cmpb $RETURN_KEEP_FLAGS, %cs:scratch_how
    pushw %cs:scratch_flags
    je 8f
    popfw
    lretw
8:  popfw
    lretw $2
7:  iretw

    // void dos16_far_call(pc::Registers* file, std::uint32_t target, dos16::CallKind kind)
    .section .text.dos16_far_call, "ax", @progbits
    .globl dos16_far_call
dos16_far_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, %ebp         // 20: file, 24: target, 28: kind
    pushw stack_next
    movw %sp, %ax
    subw $FRAME_ROOM, %ax
    movw %ax, stack_next    // where a routine entered meanwhile on a foreign stack starts
    pushl 24(%ebp)          // the target, for the call through memory
    movl 20(%ebp), %ebx
    pushfw
    popw %cx
    andw $FLAG_INTERRUPT, %cx
    movw R_FLAGS(%bx), %ax
    andw $~FLAG_TRAP_AND_INTERRUPT, %ax
    orw %cx, %ax
    pushw %ax               // the flags to enter with
    cmpb $0, 28(%ebp)
    je .Lplain
    cmpb $1, 28(%ebp)
    je .Lpushf

    .macro LOAD_FILE
    movw R_AX(%bx), %ax
    movw R_CX(%bx), %cx
    movw R_DX(%bx), %dx
    movw R_SI(%bx), %si
    movw R_DI(%bx), %di
    movw R_BP(%bx), %bp
    movw R_ES(%bx), %es
    pushw R_BX(%bx)
    pushw R_DS(%bx)
    popw %ds
    popw %bx
    popfw
    .endm

    LOAD_FILE
    pushfw
    cli
    lcallw *%ss:2(%esp)
    jmp .Lback
.Lpushf:
    LOAD_FILE
    pushfw
    lcallw *%ss:2(%esp)
    jmp .Lback
.Lplain:
    LOAD_FILE
    lcallw *%ss:(%esp)
.Lback:
    movzwl %sp, %esp
    pushw %ds
    pushw %bx
    pushfw
    movw %cs, %bx
    movw %bx, %ds
    // flags 0, bx 2, ds 4, target 6, stack_next 10, edi 12, esi 16, ebx 20, ebp 24,
    // return 28, file 32
    movl 32(%esp), %ebx
    popw R_FLAGS(%bx)
    popw R_BX(%bx)
    popw R_DS(%bx)
    movw %ax, R_AX(%bx)
    movw %cx, R_CX(%bx)
    movw %dx, R_DX(%bx)
    movw %si, R_SI(%bx)
    movw %di, R_DI(%bx)
    movw %bp, R_BP(%bx)
    movw %es, R_ES(%bx)
    addl $4, %esp
    popw stack_next
    pushw %ds
    popw %es
    cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    // Zeros in the file, so that a program's code segment can take it (a section without
    // bits could not lie among code there).
    .section .data.dos16_entry, "aw", @progbits
    .balign 4
scratch_esp: .skip 4
scratch_ax: .skip 2
scratch_ds: .skip 2
scratch_es: .skip 2
scratch_ss: .skip 2
scratch_sp: .skip 2
scratch_cs: .skip 2
scratch_ip: .skip 2
scratch_flags: .skip 2
scratch_how: .skip 2
depth: .skip 2
stack_next: .skip 2

    .section .bss.dos16_resident_stack, "aw", @nobits
    .balign 4
    .globl resident_stack, resident_stack_top
resident_stack: .skip RESIDENT_STACK_BYTES
resident_stack_top:
