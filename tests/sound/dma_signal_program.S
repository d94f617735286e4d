| Test program for the STE: the DMA sound's end-of-frame signal as programs
| use it. Plays a mono sound frame of LENGTH bytes at 50 kHz (160 cycles a
| byte) and, by the word at MODE:
|   0: loops; Timer A in event-count mode (data 1) interrupts at every end
|      of frame and counts them in d6.
|   1: plays once and polls GPIP 7 (low while the sound plays on a colour
|      monitor) until the sound is over, counting the polls in d5; then d7
|      holds 1.
|   2: loops; GPIP 7's interrupt (channel 15, falling edge) counts in d6.
| The interrupt handlers keep in d4 the largest offset into the sound frame
| they find on the DMA counter.
| Loaded and started at 0x10000.

        .include "hardware.inc"

        .equ    MODE,           0x600
        .equ    LENGTH,         0x604
        .equ    SAMPLES,        0x20000
        .equ    DMA_CONTROL,    0xFFFF8901
        .equ    DMA_START_HIGH, 0xFFFF8903
        .equ    DMA_START_MID,  0xFFFF8905
        .equ    DMA_START_LOW,  0xFFFF8907
        .equ    DMA_COUNT_MID,  0xFFFF890B
        .equ    DMA_COUNT_LOW,  0xFFFF890D
        .equ    DMA_END_HIGH,   0xFFFF890F
        .equ    DMA_END_MID,    0xFFFF8911
        .equ    DMA_END_LOW,    0xFFFF8913
        .equ    DMA_MODE_REG,   0xFFFF8921
        .equ    VECTOR_BASE,    0x40
        .equ    VEC_TIMER_A,    (VECTOR_BASE + 13) * 4
        .equ    VEC_GPIP7,      (VECTOR_BASE + 15) * 4

        .text
        .globl  Start
Start:
        move.w  #0x2700,sr
        lea     0x8000,sp
        moveq   #0,d5
        moveq   #0,d6
        moveq   #0,d7
        moveq   #0,d4
        move.l  #Return,VEC_VBL                 | the frame interrupt does nothing
        move.l  #SAMPLES,d0
        swap    d0
        move.b  d0,DMA_START_HIGH
        rol.l   #8,d0
        move.b  d0,DMA_START_MID
        rol.l   #8,d0
        move.b  d0,DMA_START_LOW
        move.l  #SAMPLES,d0
        add.l   LENGTH.w,d0
        swap    d0
        move.b  d0,DMA_END_HIGH
        rol.l   #8,d0
        move.b  d0,DMA_END_MID
        rol.l   #8,d0
        move.b  d0,DMA_END_LOW
        move.b  #0x83,DMA_MODE_REG              | mono, 50 kHz
        move.b  #VECTOR_BASE + 8,MFP_VR         | software end of interrupt
        move.w  MODE.w,d0
        beq.s   CountTimerA
        subq.w  #1,d0
        beq.s   PollGpip7

| Mode 2: the GPIP 7 interrupt on its falling edge.
        move.l  #Gpip7,VEC_GPIP7
        bclr    #7,MFP_AER
        bset    #7,MFP_IERA
        bset    #7,MFP_IMRA
        bra.s   PlayLoop

CountTimerA:
        move.l  #TimerA,VEC_TIMER_A
        clr.b   MFP_TACR
        move.b  #1,MFP_TADR
        move.b  #0x08,MFP_TACR                  | event count
        bset    #MFP_A_TIMER_A,MFP_IERA
        bset    #MFP_A_TIMER_A,MFP_IMRA
PlayLoop:
        move.b  #3,DMA_CONTROL                  | play in a loop
        move.w  #0x2300,sr
Idle:
        stop    #0x2300
        bra.s   Idle

PollGpip7:
        lea     MFP_GPIP,a0
        move.b  #1,DMA_CONTROL                  | play once
Playing:
        addq.l  #1,d5
        btst    #7,(a0)
        beq.s   Playing
        moveq   #1,d7
Done:
        stop    #0x2700
        bra.s   Done

TimerA:
        addq.l  #1,d6
        bsr.s   Latency
        move.b  #0xDF,MFP_ISRA                  | Timer A out of service
        rte

Gpip7:
        addq.l  #1,d6
        bsr.s   Latency
        move.b  #0x7F,MFP_ISRA                  | GPIP 7 out of service
        rte

Return:
        rte

| d4 = the largest offset into the sound frame seen at an interrupt: how
| late after the end of frame the handler ran.
Latency:
        moveq   #0,d1
        move.b  DMA_COUNT_MID,d1
        lsl.w   #8,d1
        move.b  DMA_COUNT_LOW,d1
        cmp.w   d4,d1
        bls.s   1f
        move.w  d1,d4
1:      rts
