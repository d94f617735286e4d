| HELLO.TOS: a small TOS program for the host drive's picture in the README.
| Prints a greeting and the names in C:\, writes C:\HELLO.TXT and waits for
| a key. Position independent: no fixups.

        .include "gemdos.inc"

        .macro  PRINT text
        pea     \text(pc)
        GEMDOS  0x09, 4                 | Cconws
        .endm

        .text
Header:
        PROGRAM_HEADER TextEnd - TextStart, 0, 0
TextStart:
        PRINT   Greeting
        pea     Dta(pc)
        GEMDOS  0x1A, 4                 | Fsetdta
        move.w  #0x10,-(sp)
        pea     Pattern(pc)
        GEMDOS  0x4E, 6                 | Fsfirst
NextName:
        tst.l   d0
        bne.s   Listed
        PRINT   Indent
        PRINT   Dta+30
        PRINT   NewLine
        GEMDOS  0x4F, 0                 | Fsnext
        bra.s   NextName
Listed:
        clr.w   -(sp)
        pea     FileName(pc)
        GEMDOS  0x3C, 6                 | Fcreate
        move.w  d0,d3
        pea     Contents(pc)
        pea     ContentsEnd - Contents
        move.w  d3,-(sp)
        GEMDOS  0x40, 10                | Fwrite
        move.w  d3,-(sp)
        GEMDOS  0x3E, 2                 | Fclose
        PRINT   Done
        GEMDOS  0x01, 0                 | Cconin
        clr.w   -(sp)
        trap    #1                      | Pterm0

Greeting:
        .ascii  "\033E\r\n  Hello from drive C:,\r\n"
        .ascii  "  a folder of the host.\r\n\r\n"
        .asciz  "  C:\\*.* holds:\r\n\r\n"
Indent:         .asciz  "    "
NewLine:        .asciz  "\r\n"
Done:           .asciz  "\r\n  C:\\HELLO.TXT written.\r\n  Press a key.\r\n"
Pattern:        .asciz  "C:\\*.*"
FileName:       .asciz  "C:\\HELLO.TXT"
Contents:       .ascii  "Written by HELLO.TOS on the emulated ST.\n"
ContentsEnd:
        .even
Dta:            .space  44
TextEnd:
        .long   0                       | no fixups
