/* SHRWATCH's start-up-only code and constants (included by com.ld into .start_up): its entry
   and the resident install, and the calls of resident/ that only they make. The linker refuses a
   reference to any of them from resident code. */
*start_up.cpp.o(.text .text.* .rodata .rodata.*)
*(.text._ZN8resident11dos_versionERN2pc8PlatformE)
*(.text._ZN8resident17dos_indos_addressERN2pc8PlatformE)
*(.text._ZN8resident16dos_resize_block*)
*(.text._ZN8resident17dos_keep_resident*)
*(.text._ZN8resident13dos_terminate*)
*(.text._ZN8resident11init_common*)
*(.text._ZN8resident22keep_launch_references*)
/* The table texts: the program's copy in its data segment is what resident code reads. */
*(.rodata._ZN8resident13MESSAGE_TEXTSE)
*common_state.cpp.o(.rodata.str1.1)
*(.text._ZNK8resident11LaunchBlock*)
*(.text._ZN8resident14display_string*)
*(.text._ZN8resident13print_message*)
*(.text._ZN8resident14copy_far_bytes*)
*(.text._ZN8shrwatch15init_poll_state*)
