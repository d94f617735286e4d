| Test program for the STE, run as the operating system image: DMA sound
| plays a square wave of SQUARE_SAMPLES samples per period (half at +100,
| half at -100) in a loop, mono at 25 kHz.

        .include "hardware.inc"

        .equ    DMA_CONTROL,    0xFFFF8901
        .equ    DMA_START_HIGH, 0xFFFF8903
        .equ    DMA_START_MID,  0xFFFF8905
        .equ    DMA_START_LOW,  0xFFFF8907
        .equ    DMA_END_HIGH,   0xFFFF890F
        .equ    DMA_END_MID,    0xFFFF8911
        .equ    DMA_END_LOW,    0xFFFF8913
        .equ    DMA_MODE_REG,   0xFFFF8921
        .equ    SAMPLES,        0x10000
        .equ    PERIODS,        100
        .equ    SAMPLES_END,    SAMPLES + PERIODS * SQUARE_SAMPLES

        .include "program_header.inc"
        lea     SAMPLES,a0
        move.w  #PERIODS - 1,d1
Period:
        move.w  #SQUARE_SAMPLES / 2 - 1,d0
High:
        move.b  #100,(a0)+
        dbra    d0,High
        move.w  #SQUARE_SAMPLES / 2 - 1,d0
Low:
        move.b  #-100,(a0)+
        dbra    d0,Low
        dbra    d1,Period

        move.b  #(SAMPLES >> 16) & 0x3F,DMA_START_HIGH.w
        move.b  #(SAMPLES >> 8) & 0xFF,DMA_START_MID.w
        move.b  #SAMPLES & 0xFE,DMA_START_LOW.w
        move.b  #(SAMPLES_END >> 16) & 0x3F,DMA_END_HIGH.w
        move.b  #(SAMPLES_END >> 8) & 0xFF,DMA_END_MID.w
        move.b  #SAMPLES_END & 0xFE,DMA_END_LOW.w
        move.b  #0x82,DMA_MODE_REG.w            | mono, 25 kHz
        move.b  #3,DMA_CONTROL.w                | play in a loop
Idle:
        bra.s   Idle
