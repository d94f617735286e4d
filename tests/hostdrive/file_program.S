| TEST.PRG: file and folder calls on the host drive C:, run by TOS from the
| host drive itself. The result (d0) of every call is stored in order in
| Results, the names of a search in Names and the current path in Path;
| the whole record is written to C:\RESULT.BIN at the end. Position
| independent: no fixups.

        .include "gemdos.inc"

        .macro  RESULT
        move.l  d0,(a4)+
        .endm

        .text
Header:
        PROGRAM_HEADER TextEnd - TextStart, 0, 0
TextStart:
        move.l  4(sp),a5                | basepage
        lea     StackTop(pc),sp
        lea     Results(pc),a4
        | Keep the program and give the rest of the memory back for the child.
        pea     256 + TextEnd - TextStart
        move.l  a5,-(sp)
        clr.w   -(sp)
        GEMDOS  0x4A, 10                | Mshrink

        | Create, write, close.
        clr.w   -(sp)
        pea     DataName(pc)
        GEMDOS  0x3C, 6                 | Fcreate
        RESULT
        move.w  d0,d3
        pea     Digits(pc)
        pea     10.w
        move.w  d3,-(sp)
        GEMDOS  0x40, 10                | Fwrite
        RESULT
        move.w  d3,-(sp)
        GEMDOS  0x3E, 2                 | Fclose
        RESULT

        | Reopen for reading and writing, seek, read, write at the end.
        move.w  #2,-(sp)
        pea     DataName(pc)
        GEMDOS  0x3D, 6                 | Fopen
        RESULT
        move.w  d0,d3
        clr.w   -(sp)
        move.w  d3,-(sp)
        pea     4.w
        GEMDOS  0x42, 8                 | Fseek(4, from the start)
        RESULT
        clr.l   4(a4)
        move.l  a4,a0
        addq.l  #4,a0
        move.l  a0,-(sp)
        pea     3.w
        move.w  d3,-(sp)
        GEMDOS  0x3F, 10                | Fread 3 bytes into the next result
        RESULT
        addq.l  #4,a4
        move.w  #2,-(sp)
        move.w  d3,-(sp)
        move.l  #-2,-(sp)
        GEMDOS  0x42, 8                 | Fseek(-2, from the end)
        RESULT
        pea     Letters(pc)
        pea     2.w
        move.w  d3,-(sp)
        GEMDOS  0x40, 10                | Fwrite
        RESULT
        move.w  d3,-(sp)
        GEMDOS  0x3E, 2                 | Fclose
        RESULT

        | Rename; create and delete another file.
        pea     RenamedName(pc)
        pea     DataName(pc)
        clr.w   -(sp)
        GEMDOS  0x56, 10                | Frename
        RESULT
        clr.w   -(sp)
        pea     GoneName(pc)
        GEMDOS  0x3C, 6                 | Fcreate
        RESULT
        move.w  d0,-(sp)
        GEMDOS  0x3E, 2                 | Fclose
        pea     GoneName(pc)
        GEMDOS  0x41, 4                 | Fdelete
        RESULT
        clr.w   -(sp)
        pea     GoneName(pc)
        GEMDOS  0x3D, 6                 | Fopen: file not found
        RESULT

        | Refusals: a path through "..", a read-only file for writing, a
        | closed handle.
        clr.w   -(sp)
        pea     DotDotName(pc)
        GEMDOS  0x3D, 6
        RESULT
        move.w  #1,-(sp)
        pea     LockedName(pc)
        GEMDOS  0x3D, 6
        RESULT
        pea     Digits(pc)
        pea     1.w
        move.w  d3,-(sp)
        GEMDOS  0x3F, 10
        RESULT

        | A search over C:\LIST, names gathered one after the other.
        pea     Dta(pc)
        GEMDOS  0x1A, 4                 | Fsetdta
        move.w  #0x10,-(sp)
        pea     ListPattern(pc)
        GEMDOS  0x4E, 6                 | Fsfirst
        RESULT
        lea     Names(pc),a2
        moveq   #0,d4
NextName:
        tst.l   d0
        bne.s   SearchDone
        addq.l  #1,d4
        lea     Dta+30(pc),a0
CopyName:
        move.b  (a0)+,(a2)+
        bne.s   CopyName
        GEMDOS  0x4F, 0                 | Fsnext
        bra.s   NextName
SearchDone:
        move.l  d0,(a4)+                | the search's last result
        move.l  d4,(a4)+                | names found

        | A program started from the drive.
        clr.l   -(sp)
        pea     NoCommand(pc)
        pea     ChildName(pc)
        clr.w   -(sp)
        GEMDOS  0x4B, 14                | Pexec(0)
        RESULT

        | Drive C: current, its folder \LIST, a name relative to both.
        move.w  #2,-(sp)
        GEMDOS  0x0E, 2                 | Dsetdrv
        RESULT
        pea     ListFolder(pc)
        GEMDOS  0x3B, 4                 | Dsetpath
        RESULT
        clr.w   -(sp)
        pea     NoteName(pc)
        GEMDOS  0x3D, 6                 | Fopen, relative
        RESULT
        move.w  d0,-(sp)
        GEMDOS  0x3E, 2
        clr.w   -(sp)
        pea     Path(pc)
        GEMDOS  0x47, 6                 | Dgetpath
        RESULT

        | The record, to C:\RESULT.BIN.
        clr.w   -(sp)
        pea     ResultName(pc)
        GEMDOS  0x3C, 6
        move.w  d0,d3
        pea     Results(pc)
        pea     RecordEnd - Results
        move.w  d3,-(sp)
        GEMDOS  0x40, 10
        move.w  d3,-(sp)
        GEMDOS  0x3E, 2
        clr.w   -(sp)
        trap    #1                      | Pterm0

DataName:       .asciz  "C:\\DATA.TXT"
RenamedName:    .asciz  "C:\\RENAMED.TXT"
GoneName:       .asciz  "C:\\GONE.TXT"
DotDotName:     .asciz  "C:\\LIST\\..\\RENAMED.TXT"
LockedName:     .asciz  "C:\\LOCKED.TXT"
ListPattern:    .asciz  "C:\\LIST\\*.*"
ChildName:      .asciz  "C:\\CHILD.PRG"
ListFolder:     .asciz  "\\LIST"
NoteName:       .asciz  "NOTE.TXT"
ResultName:     .asciz  "C:\\RESULT.BIN"
Digits:         .ascii  "0123456789"
Letters:        .ascii  "AB"
NoCommand:      .byte   0, 0
        .even
Dta:            .space  44
Results:        .space  128
Names:          .space  256
Path:           .space  128
RecordEnd:
        .space  2048
StackTop:
TextEnd:
        .long   0                       | no fixups
