| ODDREAD.PRG: the harness's own crashing program. It reads a word at an odd
| address, which the 68000 answers with an address error; TOS then leaves its
| post-mortem record at 0x380 for the harness to find. Position independent.

        .include "gemdos.inc"

        .text
Header:
        PROGRAM_HEADER TextEnd - TextStart, 0, 0
TextStart:
        lea     Odd(pc),a0
        move.w  (a0),d0                 | address error
        GEMDOS  0x00, 0                 | Pterm0, never reached
        .byte   0
Odd:    .byte   0x12, 0x34
        .even
TextEnd:
        .long   0                       | no fixups
