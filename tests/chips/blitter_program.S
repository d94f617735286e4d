| Test program for the STE: how long a Blitter transfer takes as programs
| see it. Copies 50 lines of 64 words with the control value in the byte at
| CONTROL (0x80: sharing the bus, 0xC0: HOG) and, by the word at MODE, waits
|   0: polling the busy bit;
|   1: setting the busy bit again until it reads clear (the Blitter takes
|      the bus back at once);
|   2: for the interrupt of the busy line's fall on GPIP 3.
| Timer A (prescaler 200) is the stopwatch: d5 holds its count at the start,
| d6 at the end (it counts down); d7 is 1 when done.
| Loaded and started at 0x10000.

        .include "hardware.inc"

        .equ    CONTROL,        0x600
        .equ    MODE,           0x602
        .equ    BLIT,           0xFFFF8A00
        .equ    VECTOR_BASE,    0x40
        .equ    VEC_GPIP3,      (VECTOR_BASE + 3) * 4

        .text
        .globl  Start
Start:
        move.w  #0x2700,sr
        lea     0x8000,sp
        moveq   #0,d5
        moveq   #0,d6
        moveq   #0,d7
        move.l  #Return,VEC_VBL
        move.l  #Blitted,VEC_GPIP3
        move.b  #VECTOR_BASE + 8,MFP_VR         | software end of interrupt
        clr.b   MFP_TACR
        clr.b   MFP_TADR                        | 256 counts
        bset    #MFP_A_TIMER_A,MFP_IERA         | runs, masked in IMRA
        move.b  #7,MFP_TACR

        lea     BLIT,a0
        move.w  #2,0x20(a0)                     | source X and Y increments
        move.w  #2,0x22(a0)
        move.l  #0x20000,0x24(a0)
        move.w  #0xFFFF,0x28(a0)                | end masks
        move.w  #0xFFFF,0x2A(a0)
        move.w  #0xFFFF,0x2C(a0)
        move.w  #2,0x2E(a0)                     | destination increments
        move.w  #2,0x30(a0)
        move.l  #0x30000,0x32(a0)
        move.w  #64,0x36(a0)                    | X count
        move.w  #50,0x38(a0)                    | Y count
        move.b  #2,0x3A(a0)                     | halftone operation: source
        move.b  #3,0x3B(a0)                     | logic operation: source
        clr.b   0x3D(a0)
        lea     0x3C(a0),a1

        move.w  MODE.w,d0
        cmp.w   #2,d0
        bne.s   Go
        bclr    #3,MFP_AER                      | the falling edge
        bset    #3,MFP_IERB
        bset    #3,MFP_IMRB
        move.w  #0x2500,sr
Go:
        move.b  MFP_TADR,d5
        move.b  CONTROL.w,(a1)
        tst.w   d0
        beq.s   Poll
        subq.w  #1,d0
        beq.s   Restart
Wait:
        tst.l   d7
        beq.s   Wait
        bra.s   Done

Poll:
        btst    #7,(a1)
        bne.s   Poll
        bra.s   Stopped
Restart:
        bset    #7,(a1)
        nop
        bne.s   Restart
Stopped:
        move.b  MFP_TADR,d6
        moveq   #1,d7
Done:
        stop    #0x2700
        bra.s   Done

Blitted:
        move.b  MFP_TADR,d6
        moveq   #1,d7
        move.b  #0xF7,MFP_ISRB                  | GPIP 3 out of service
Return:
        rte
