/* LTDRIVER's start-up-only code and constants (included by com.ld into .start_up): the entry,
   the command line, the search for a copy already loaded, the vector check, the UART's probe and
   opening, the node's wait, the messages, and the calls of resident/ that only they make. The
   linker refuses a reference to any of them from resident code. */
*(.text._ZN8ltdriver12_GLOBAL__N_15start*)
*(.text._ZN8ltdriver12_GLOBAL__N_18start_up*)
*(.text._ZN8ltdriver12_GLOBAL__N_15print*)
*(.text._ZN8ltdriver12_GLOBAL__N_111put_decimal*)
*(.text._ZN8ltdriver12_GLOBAL__N_18put_text*)
*(.text._ZN8ltdriver12_GLOBAL__N_18bytes_at*)
*(.text._ZN8ltdriver12_GLOBAL__N_112signature_of*)
*(.text._ZN8ltdriver12_GLOBAL__N_17is_copy*)
*(.text._ZN8ltdriver12_GLOBAL__N_114vector_in_use*)
*(.text._ZN8ltdriver12_GLOBAL__N_18end_with*)
*(.text._ZN8ltdriver12_GLOBAL__N_16unhook*)
/* Every text of program.cpp is a start-up message, or the signature and mark start-up writes. */
*ltdriver/program.cpp.o(.rodata.str1.1)
*(.rodata._ZN8ltdriver12_GLOBAL__N_1L9SIGNATUREE)
*(.rodata._ZN8ltdriver12_GLOBAL__N_1L9COPY_MARKE)
*ltdriver/command_line.cpp.o(.text .text.* .rodata .rodata.*)
*(.text._ZN8ltdriver8com_port*)
*(.text._ZN8ltdriver10probe_uart*)
*(.text._ZN8ltdriver9open_port*)
*(.text._ZN8ltdriver10close_port*)
*(.text._ZN8ltdriver10link_start*)
*(.text._ZN8ltdriver12driver_reset*)
*(.text._ZN8resident14dos_get_vector*)
*(.text._ZN8resident14dos_set_vector*)
*(.text._ZN8resident17dos_keep_resident*)
*(.text._ZN8resident13dos_terminate*)
/* The one door to DOS of resident/dos_calls.cpp, which only these start-up calls use here. */
*(.text._ZN8resident12_GLOBAL__N_14call*)
