/* The entry code's resident pieces in the free room of the program's code segment, in the rooms
   its DOS16_CODE_BLOCK_WITH_ROOMS names (included by com.ld after the code block's jump). The
   segment starts at 0x100 of the image. Pieces that overlap, or outgrow their room, break the
   build; start-up checks that no entry call lies on them. */
.dispatch_room 0x100 + dos16_dispatch_room : {
    dos16_dispatch_room_used = .;
    *(.data.dos16_entry)
    *(.text.dos16_dispatch)
    dos16_dispatch_room_used_end = .;
}
ASSERT(dos16_dispatch_room_used_end <= 0x100 + dos16_dispatch_room_end,
       "the entry code's state and dos16_dispatch outgrow their room")

.far_call_room 0x100 + dos16_far_call_room : {
    dos16_far_call_room_used = .;
    *(.text.dos16_far_call)
    dos16_far_call_room_used_end = .;
}
ASSERT(dos16_far_call_room_used_end <= 0x100 + dos16_far_call_room_end,
       "dos16_far_call outgrows its room")

/* The thunk, and its stack after it, to the end of the segment and on past it if need be. */
.thunk_room 0x100 + dos16_thunk_room : {
    dos16_thunk_room_used = .;
    *(.text.dos16_thunk)
}
.thunk_stack (NOLOAD) : {
    *(.bss.dos16_resident_stack)
    dos16_thunk_room_used_end = .;
}
. = MAX(., 0x100 + dos16_code_bytes);
