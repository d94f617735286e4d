| Test program, run as the operating system image: a steady tone on
| channel A of the sound chip at full volume, tone period TONE_PERIOD
| (given at assembly), every other voice silent. Built with SYNC60 it first
| switches the machine to 60 Hz frames.

        .include "hardware.inc"

        .include "program_header.inc"
        .ifdef  SYNC60
        clr.b   SYNC_MODE                       | 60 Hz frames from the next one
        .endif
        lea     YM_SELECT.w,a0
        move.b  #0,(a0)
        move.b  #TONE_PERIOD & 0xFF,2(a0)       | channel A fine period
        move.b  #1,(a0)
        move.b  #TONE_PERIOD >> 8,2(a0)         | coarse period
        move.b  #7,(a0)
        move.b  #0xFE,2(a0)                     | mixer: tone A only
        move.b  #8,(a0)
        move.b  #15,2(a0)                       | channel A volume 15
Idle:
        bra.s   Idle
