| Picture test: top and bottom borders opened. The VBL handler waits for
| the end of the top border and switches to 60 Hz for a moment, then does
| the same at the start of the bottom border. The screen holds 280 lines of
| diagonal bands.

        .include "hardware.inc"
        .include "picture_common.inc"

        .text
        .globl  Start
Start:
        PICTURE_START
        clr.b   RESOLUTION.w
        move.w  #280,d7
        FILL_BANDS
        lea     Palette,a0
        SET_PALETTE
        move.l  #Vbl,VEC_VBL.w
Idle:   stop    #0x2300
        bra.s   Idle

| Entered at about cycle 124 of the frame.
Vbl:    move.w  #1430,d0                | to cycle 17300 or so (12 cycles a turn)
1:      dbra    d0,1b
        clr.b   SYNC_MODE.w             | 60 Hz inside the top border's window
        move.b  #2,SYNC_MODE.w
        move.w  #9748,d0                | to cycle 134300 or so
2:      dbra    d0,2b
        clr.b   SYNC_MODE.w             | ... and the bottom border's
        move.b  #2,SYNC_MODE.w
        rte

IgnoreIrq:
        rte

Palette:
        BAND_PALETTE
