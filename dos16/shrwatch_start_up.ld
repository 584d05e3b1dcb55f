/* SHRWATCH's start-up-only code and constants (included by com.ld into .start_up): its entry
   and the resident install, and the calls of common/ that only they make. The linker refuses a
   reference to any of them from resident code. */
*start_up.cpp.o(.text .text.* .rodata .rodata.*)
*(.text._ZN6common11dos_versionERN2pc8PlatformE)
*(.text._ZN6common17dos_indos_addressERN2pc8PlatformE)
*(.text._ZN6common16dos_resize_block*)
*(.text._ZN6common17dos_keep_resident*)
*(.text._ZN6common13dos_terminate*)
*(.text._ZN6common11init_common*)
*(.text._ZN6common22keep_launch_references*)
/* The table texts: the program's copy in its data segment is what resident code reads. */
*(.rodata._ZN6common13MESSAGE_TEXTSE)
*common_state.cpp.o(.rodata.str1.1)
*(.text._ZNK6common11LaunchBlock*)
*(.text._ZN6common14display_string*)
*(.text._ZN6common13print_message*)
*(.text._ZN6common14copy_far_bytes*)
*(.text._ZN8shrwatch15init_poll_state*)
