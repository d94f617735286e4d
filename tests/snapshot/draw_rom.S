| Test operating system for the determinism check: draws a pattern that
| moves every frame, counts frames and Timer C ticks, and mixes both into a
| running checksum, so any difference in timing shows in RAM.
| Mapped at 0xFC0000 with a TOS-style header (loaded with --rom).

        .include "hardware.inc"

        .equ    FRAMES,         0x400           | long: VBLs seen
        .equ    TICKS,          0x404           | long: Timer C interrupts
        .equ    CHECKSUM,       0x408           | long: mixed at every interrupt
        .equ    SCREEN,         0x78000
        .equ    VEC_TIMER_C,    0x114           | vector 0x45 with VR = 0x40

        .text
Header:
        bra.s   Start                           | 0x602E in a real header; any BRA.S works
        .word   0x0001
        .long   0xFC0030                        | reset pc
        .long   0xFC0000                        | base
        .fill   0x30 - (. - Header), 1, 0

Start:
        move.w  #0x2700,sr
        lea     0x8000,sp
        clr.l   FRAMES
        clr.l   TICKS
        clr.l   CHECKSUM
        move.l  #Vbl,VEC_VBL
        move.l  #TimerC,VEC_TIMER_C
        .ifdef  SYNC60
        clr.b   SYNC_MODE                       | 60 Hz frames from the next one
        .endif
        move.b  #0x07,SCREEN_BASE_HIGH
        move.b  #0x80,SCREEN_BASE_MID
        clr.b   RESOLUTION
        move.w  #0x000,PALETTE
        | Colours 1-15 all visible: the frame number's words land in planes
        | 1 and 3, so the lines drawn show in colour 10 and its neighbours.
        lea     PALETTE+2,a0
        move.w  #0x777,d0
        moveq   #15-1,d1
1:      move.w  d0,(a0)+
        sub.w   #0x123,d0
        and.w   #0x777,d0
        dbf     d1,1b
        move.b  #0x40,MFP_VR                    | automatic end of interrupt
        move.b  #100,MFP_TCDR
        bset    #5,MFP_IERB
        bset    #5,MFP_IMRB
        move.b  #0x30,MFP_TCDCR                 | Timer C, prescaler 16-ish code 3
        move.w  #0x2300,sr
Idle:
        addq.l  #1,d7                           | work between interrupts
        move.l  d7,d6
        lsl.l   #3,d6
        eor.l   d6,CHECKSUM
        bra.s   Idle

Vbl:
        movem.l d0-d2/a0,-(sp)
        addq.l  #1,FRAMES
        move.l  FRAMES,d0
        | one line of the screen per frame gets the frame number
        move.l  d0,d1
        andi.l  #0xFF,d1
        mulu    #160,d1
        lea     SCREEN,a0
        adda.l  d1,a0
        moveq   #39,d2
1:      move.l  d0,(a0)+
        dbf     d2,1b
        move.l  CHECKSUM,d1
        rol.l   #5,d1
        add.l   d0,d1
        move.l  d1,CHECKSUM
        movem.l (sp)+,d0-d2/a0
        rte

TimerC:
        addq.l  #1,TICKS
        move.l  d7,CHECKSUM+4
        rte
