| Boot sector code of the TOS tests' floppy: runs C:\TEST.PRG from the host
| drive with Pexec, leaves its result in d0 and returns to TOS. Position
| independent; the test puts it after the boot sector's parameter block.

        .include "gemdos.inc"

        .text
        .globl  Start
Start:
        clr.l   -(sp)                   | environment: the parent's
        pea     Command(pc)
        pea     Program(pc)
        clr.w   -(sp)                   | load and go
        GEMDOS  0x4B, 14
        rts

Program:
        .asciz  "C:\\TEST.PRG"
Command:
        .byte   0, 0
        .even
