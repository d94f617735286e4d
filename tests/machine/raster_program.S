| Test program: counts Timer B line interrupts per frame.
| Timer B counts end-of-line events with data 1, so it interrupts on every
| display line; the VBL handler publishes the count of the frame that ended
| in d6 and the number of frames in d5. Loaded and started at 0x10000.

        .include "hardware.inc"

        .equ    VEC_TIMER_B,    0x120           | vector 0x48 with VR = 0x48

        .text
        .globl  Start
Start:
        move.w  #0x2700,sr
        lea     0x8000,sp
        move.l  #TimerB,VEC_TIMER_B
        move.l  #Vbl,VEC_VBL
        moveq   #0,d5
        moveq   #0,d6
        moveq   #0,d7
        move.b  #0x48,MFP_VR                    | software end of interrupt
        clr.b   MFP_TBCR
        move.b  #1,MFP_TBDR
        bset    #MFP_A_TIMER_B,MFP_IERA
        bset    #MFP_A_TIMER_B,MFP_IMRA
        move.b  #8,MFP_TBCR                     | event count mode
        .globl  Idle
Idle:
        stop    #0x2300
        bra.s   Idle

TimerB:
        addq.l  #1,d7
        move.b  #0xFE,MFP_ISRA                  | end of interrupt for Timer B
        rte

Vbl:
        move.l  d7,d6
        moveq   #0,d7
        addq.l  #1,d5
        rte
