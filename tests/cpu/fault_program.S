| A GEMDOS program that meets two address errors. The first, a word written
| to an odd address, goes to its own handler (installed with Setexc), which
| keeps the 14-byte frame the CPU stacked and resumes the program; the
| program writes that frame, the addresses of both faulting instructions and
| the odd address to C:\FRAME.BIN. The second, a long written to an odd address
| with the TOS's own handler back in place, crashes the program.

        .include "../hostdrive/gemdos.inc"

        .macro  BIOS function, bytes
        move.w  #\function,-(sp)
        trap    #13
        lea     \bytes+2(sp),sp
        .endm

        .text
        PROGRAM_HEADER code_end-code, 0, 0
code:
        pea     handler(pc)             | Setexc(3, handler)
        move.w  #3,-(sp)
        BIOS    5, 6
        lea     old_vector(pc),a0
        move.l  d0,(a0)

        lea     buffer+1(pc),a0         | odd
        move.w  #0x1234,d0
faulting:
        move.w  d0,(a0)                 | address error: the handler takes it
resume:
        move.l  old_vector(pc),-(sp)    | Setexc(3, the TOS's handler)
        move.w  #3,-(sp)
        BIOS    5, 6

        lea     record_pc(pc),a0
        lea     faulting(pc),a1
        move.l  a1,(a0)+
        lea     buffer+1(pc),a1
        move.l  a1,(a0)+
        lea     crashing(pc),a1
        move.l  a1,(a0)

        clr.w   -(sp)                   | Fcreate("C:\FRAME.BIN", 0)
        pea     name(pc)
        GEMDOS  0x3C, 6
        move.w  d0,d3
        bmi.s   crash
        pea     record(pc)              | Fwrite(handle, length, record)
        move.l  #record_end-record,-(sp)
        move.w  d3,-(sp)
        GEMDOS  0x40, 10
        move.w  d3,-(sp)                | Fclose(handle)
        GEMDOS  0x3E, 2

crash:
        lea     buffer+1(pc),a0
        move.l  #0x5678ABCD,d0
crashing:
        move.l  d0,(a0)                 | address error: the TOS's crash
        clr.w   -(sp)                   | not reached
        trap    #1

| Runs in supervisor mode with the group 0 frame on the stack: keeps it and
| returns to `resume` through the short frame under it.
handler:
        lea     record(pc),a0
        move.l  (sp),(a0)+
        move.l  4(sp),(a0)+
        move.l  8(sp),(a0)+
        move.w  12(sp),(a0)
        addq.l  #8,sp                   | access word, address, instruction register
        lea     resume(pc),a0
        move.l  a0,2(sp)
        rte

old_vector:
        .long   0
record:
        .space  14                      | the frame
record_pc:
        .long   0                       | the faulting instruction's address
        .long   0                       | the odd address
        .long   0                       | the crashing instruction's address
record_end:
buffer:
        .long   0, 0
name:
        .asciz  "C:\\FRAME.BIN"
        .even
code_end:
        .long   0                       | no relocations
