| Test program: measures the frames it runs in. It writes the byte at 0x400
| to the sync register, then counts horizontal blanks in d7 and Timer B
| display lines in d4; each VBL publishes the counts of the frame that ended
| in d6 and d3 and counts frames in d5. Loaded and started at 0x10000.

        .include "hardware.inc"

        .equ    VEC_TIMER_B,    0x120           | vector 0x48 with VR = 0x48

        .text
        .globl  Start
Start:
        move.w  #0x2700,sr
        lea     0x8000,sp
        move.l  #Hbl,VEC_HBL
        move.l  #TimerB,VEC_TIMER_B
        move.l  #Vbl,VEC_VBL
        move.b  0x400,SYNC_MODE
        moveq   #0,d3
        moveq   #0,d4
        moveq   #0,d5
        moveq   #0,d6
        moveq   #0,d7
        move.b  #0x48,MFP_VR                    | software end of interrupt
        clr.b   MFP_TBCR
        move.b  #1,MFP_TBDR
        bset    #MFP_A_TIMER_B,MFP_IERA
        bset    #MFP_A_TIMER_B,MFP_IMRA
        move.b  #8,MFP_TBCR                     | event count mode
Idle:
        stop    #0x2100                         | horizontal blanks too
        bra.s   Idle

Hbl:
        addq.l  #1,d7
        rte

TimerB:
        addq.l  #1,d4
        move.b  #0xFE,MFP_ISRA                  | end of interrupt for Timer B
        rte

Vbl:
        move.l  d7,d6
        moveq   #0,d7
        move.l  d4,d3
        moveq   #0,d4
        addq.l  #1,d5
        rte
