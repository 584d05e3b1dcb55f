// RIZOR's start of a watcher: load it with 4B01h (load, do not execute), put the 128-byte launch
// block into its PSP at 80h, start it at the entry DOS reports, and come back here when it ends.
//
// Why not 4B00h with the launch block as the command tail: the block is binary (0x0D and any
// byte anywhere, the count byte at 80h included), and DOS as documented copies a command tail
// as text, a count, the characters and a carriage return, so it may stop at the count or at the
// first 0x0D. DOSBox happens to copy all 128 bytes. So DOS is handed an empty tail, which every
// DOS copies alike, and the block goes in by our own copy; in DOSBox too, which is what lets a
// test there see that the copy brings every byte.
//
// Between the load and the start nothing acts as RIZOR: DOS counts the child as the current
// process from the load on (62h below asks which PSP that is), and the rest is memory only.
//
// When the child ends (4Ch, or 31h staying resident) DOS goes to the terminate address in the
// child's PSP at 0Ah, with SS:SP taken from RIZOR's PSP at 2Eh: the stack of RIZOR's last INT 21h
// call as the current process, the 4B01h call. We point that address at child_ended: DOS as
// documented puts the 4B01h call's return there, which would return from it a second time, and
// DOSBox 0.74 leaves the INT 22h vector of the time there, the shell's, as if RIZOR had ended.
// No register but CS:IP and SS:SP is defined at child_ended (DOSBox comes back with SS:SP as
// after the 4B01h call, the registers of that call and the flags 7202h), and the way back counts
// on none of them: it reloads everything from our own memory. DOS may write below the 4B01h
// call's stack (its register frame) as the child ends, so nothing live lies below it: the call is
// made with SP where the way back finds it.

    .code16

    DOS = 0x21
    EXEC_LOAD = 0x4B01
    GET_PSP = 0x62

    // In the EXEC parameter block (ExecBlock, dos.cpp): where 4B01h reports the child's start.
    BLOCK_CHILD_STACK = 0x0E        // SP, then SS
    BLOCK_CHILD_ENTRY = 0x12        // IP, then CS
    // In a PSP.
    PSP_TERMINATE_ADDRESS = 0x0A    // offset, then segment
    PSP_LAUNCH_BLOCK = 0x80
    LAUNCH_BLOCK_BYTES = 128

    // std::uint16_t rizor_run_child(const char* path, ExecBlock* block,
    //                               const std::uint8_t* launch_block)
    // regparm(3): path in AX, block in DX, launch block in CX, near pointers of the tiny segment
    // (CS = DS = ES = SS). Returns 0 once the child has ended, else DOS's error from 4B01h.
    .section .text.rizor_run_child, "ax", @progbits
    .globl rizor_run_child
rizor_run_child:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    pushfw
    movw %dx, exec_block
    movw %cx, launch_block
    movw %ss, parent_ss
    movl %esp, parent_esp   // from here on the stack holds only what the way back pops
    movw %ax, %dx           // DS:DX the path
    movw exec_block, %bx    // ES:BX the parameter block
    movw $EXEC_LOAD, %ax
    int $DOS
    // DOS keeps CS:IP and the flags; the rest comes back from our memory. A load of SS holds
    // off interrupts until after the next instruction, so the stack switch is whole.
    movw %cs:parent_ss, %ss
    movl %cs:parent_esp, %esp
    movw %cs, %bp
    movw %bp, %ds
    movw %bp, %es
    jc .Lreturn             // AX: DOS's error

    movb $GET_PSP, %ah
    int $DOS                // BX: the child's PSP
    movw %bx, %es
    movw launch_block, %si
    movw $PSP_LAUNCH_BLOCK, %di
    movw $LAUNCH_BLOCK_BYTES, %cx
    cld
    rep movsb
    movw $child_ended, %es:PSP_TERMINATE_ADDRESS
    movw %cs, %es:PSP_TERMINATE_ADDRESS + 2

    // Started as DOS starts a program: on its stack, with the word DOS left on top of it in AX,
    // DS = ES = its PSP.
    movw exec_block, %si
    movl BLOCK_CHILD_ENTRY(%si), %eax
    movl %eax, child_entry
    movw BLOCK_CHILD_STACK + 2(%si), %ss
    movzwl BLOCK_CHILD_STACK(%si), %esp
    popw %ax
    movw %bx, %ds
    ljmpw *%cs:child_entry

child_ended:
    movw %cs:parent_ss, %ss
    movl %cs:parent_esp, %esp
    xorw %ax, %ax
.Lreturn:
    popfw                   // ours, not the ones DOS came back with
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    movzwl %ax, %eax
    retl

    .section .bss.rizor_run_child, "aw", @nobits
    .balign 4
parent_esp: .skip 4
child_entry: .skip 4        // IP, then CS
parent_ss: .skip 2
exec_block: .skip 2
launch_block: .skip 2
