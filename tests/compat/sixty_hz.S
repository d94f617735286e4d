| SIXTYHZ.PRG: the harness's own program that switches the display to 60 Hz
| itself (as some demos do), leaving TOS's vertical blank and 200 Hz timer
| running, then waits for a key. Position independent.

        .include "gemdos.inc"

        .text
Header:
        PROGRAM_HEADER TextEnd - TextStart, 0, 0
TextStart:
        clr.l   -(sp)
        GEMDOS  0x20, 4                 | Super: into supervisor mode
        clr.b   0xFFFF820A.w            | sync: 60 Hz
        move.l  d0,-(sp)
        GEMDOS  0x20, 4                 | Super: back to user mode
        pea     Message(pc)
        GEMDOS  0x09, 4                 | Cconws
        GEMDOS  0x07, 0                 | Crawcin: wait for a key
        GEMDOS  0x00, 0                 | Pterm0
Message:
        .asciz  "Now at 60 Hz"
        .even
TextEnd:
        .long   0                       | no fixups
