| Picture test: raster bars. Timer B counts display lines and changes the
| background colour every fourth line; the left half of each line shows
| colour 1, so the bars run through both borders and the right half.

        .include "hardware.inc"
        .include "picture_common.inc"

        .text
        .globl  Start
Start:
        PICTURE_START
        clr.b   RESOLUTION.w
        lea     SCREEN,a0
        move.w  #200-1,d0
1:      moveq   #10-1,d1
2:      move.w  #0xFFFF,(a0)+
        clr.w   (a0)+
        clr.l   (a0)+
        dbra    d1,2b
        moveq   #10-1,d1
3:      clr.l   (a0)+
        clr.l   (a0)+
        dbra    d1,3b
        dbra    d0,1b
        clr.w   PALETTE.w
        move.w  #0x777,PALETTE+2.w
        move.l  #TimerB,0x120.w
        move.l  #Vbl,VEC_VBL.w
        clr.b   MFP_TBCR.w
        move.b  #4,MFP_TBDR.w
        bset    #MFP_A_TIMER_B,MFP_IERA.w
        bset    #MFP_A_TIMER_B,MFP_IMRA.w
        move.b  #8,MFP_TBCR.w
Idle:   stop    #0x2300
        bra.s   Idle

TimerB: add.w   #0x0123,d7
        and.w   #0x0777,d7
        move.w  d7,PALETTE.w
        move.b  #0xFE,MFP_ISRA.w
        rte

Vbl:    moveq   #0,d7
        clr.w   PALETTE.w
        rte

IgnoreIrq:
        rte
