| Picture test: left and right borders opened on sixteen lines. The VBL
| handler waits for line 100, then on each line switches to high resolution
| and back at position 8 and to 60 Hz and back at position 388, with every
| instruction counted so that each line takes exactly 512 cycles. The screen
| memory gives those lines 230 bytes each.

        .include "hardware.inc"
        .include "picture_common.inc"

        .text
        .globl  Start
Start:
        PICTURE_START
        clr.b   RESOLUTION.w
        move.w  #230,d7
        FILL_BANDS 37, 53               | display lines 37-52 are frame lines 100-115
        lea     Palette,a0
        SET_PALETTE
        move.l  #Vbl,VEC_VBL.w
Idle:   stop    #0x2300
        bra.s   Idle

Vbl:    lea     RESOLUTION.w,a1
        lea     SYNC_MODE.w,a2
        moveq   #0,d0
        moveq   #2,d1
        move.w  #DELAY,d2
1:      dbra    d2,1b
        .rept   FINE
        nop
        .endr
        .rept   16
        move.b  d1,(a1)                 | position 8: high resolution ...
        move.b  d0,(a1)                 | ... and back to low
        .rept   91
        nop
        .endr
        move.b  d0,(a2)                 | position 388: 60 Hz ...
        move.b  d1,(a2)                 | ... and back to 50 Hz
        .rept   29
        nop
        .endr
        .endr
        rte

IgnoreIrq:
        rte

Palette:
        BAND_PALETTE
