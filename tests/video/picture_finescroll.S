| Picture test (STE): the pixel offset. The screen holds a pattern in which
| neighbouring words differ; Timer B counts display lines and, at the end of
| each, sets the offset of the next one: line n of FIRST..LAST-1 gets n mod 16,
| every other line 0. The line width stays 0, so each shifted line also
| moves the next line's start on by the extra block it reads.

        .include "hardware.inc"
        .include "picture_common.inc"

        .equ    FIRST,  20
        .equ    LAST,   70

        .text
        .globl  Start
Start:
        PICTURE_START
        clr.b   RESOLUTION.w
        lea     SCREEN,a0
        move.w  #0x1234,d1
        move.w  #200*168/2-1,d0
1:      move.w  d1,(a0)+
        mulu    #25173,d1
        add.w   #13849,d1
        dbra    d0,1b
        lea     Colours(pc),a0
        SET_PALETTE
        move.l  #TimerB,0x120.w
        move.l  #Vbl,VEC_VBL.w
        clr.b   MFP_TBCR.w
        move.b  #1,MFP_TBDR.w
        bset    #MFP_A_TIMER_B,MFP_IERA.w
        bset    #MFP_A_TIMER_B,MFP_IMRA.w
        move.b  #8,MFP_TBCR.w
Idle:   stop    #0x2300
        bra.s   Idle

| d6: the display line that starts next.
TimerB: addq.w  #1,d6
        moveq   #0,d0
        cmp.w   #FIRST,d6
        blo.s   1f
        cmp.w   #LAST,d6
        bhs.s   1f
        move.w  d6,d0
        and.w   #15,d0
1:      move.b  d0,PIXEL_OFFSET.w
        move.b  #0xFE,MFP_ISRA.w
        rte

Vbl:    moveq   #0,d6
        clr.b   PIXEL_OFFSET.w
        rte

IgnoreIrq:
        rte

Colours:
        BAND_PALETTE
