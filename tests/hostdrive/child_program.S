| CHILD.PRG: started from the host drive by TEST.PRG. Writes C:\CHILD.TXT
| through a pointer that only the loader's relocation makes right, and ends
| with exit code 42.

        .include "gemdos.inc"

        .text
Header:
        PROGRAM_HEADER TextEnd - TextStart, 0, 0
TextStart:
        move.l  MessagePointer(pc),a3
        clr.w   -(sp)
        pea     FileName(pc)
        GEMDOS  0x3C, 6                 | Fcreate
        move.w  d0,d3
        move.l  a3,-(sp)
        pea     MessageEnd - Message
        move.w  d3,-(sp)
        GEMDOS  0x40, 10                | Fwrite
        move.w  d3,-(sp)
        GEMDOS  0x3E, 2                 | Fclose
        move.w  #42,-(sp)
        GEMDOS  0x4C, 2                 | Pterm(42)

MessagePointer:
        .long   Message - TextStart     | relocated by the loader
FileName:
        .asciz  "C:\\CHILD.TXT"
Message:
        .ascii  "child was here"
MessageEnd:
        .even
TextEnd:
| Fixups: the one long at MessagePointer.
        .long   MessagePointer - TextStart
        .byte   0
        .even
