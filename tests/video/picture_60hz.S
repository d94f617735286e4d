| Picture test: a low-resolution screen shown in 60 Hz frames: the diagonal
| bands of sixteen colours on all 200 lines, the sync register set to 60 Hz
| before the first frame.

        .include "hardware.inc"
        .include "picture_common.inc"

        .text
        .globl  Start
Start:
        PICTURE_START
        clr.b   SYNC_MODE.w                     | 60 Hz from the next frame
        clr.b   RESOLUTION.w
        move.w  #200,d7
        FILL_BANDS
        lea     Colours(pc),a0
        SET_PALETTE
Idle:   stop    #0x2300
        bra.s   Idle

IgnoreIrq:
        rte

Colours:
        BAND_PALETTE
