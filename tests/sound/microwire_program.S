| Test program for the STE: the microwire interface as programs drive it.
| Sets the mask to 0x07FF, sends the LMC1992's master volume 34 (12 dB
| down) and polls the mask until it reads 0x07FF again, keeping every value
| read in a table at 0x700 (d5 entries); d6 then holds the data register
| read back. Sends "YM not mixed" and polls the data register until it
| reads 0 (d4 polls), then leaves 1 in d7.
| Loaded and started at 0x10000.

        .include "hardware.inc"

        .equ    MICROWIRE_DATA, 0xFFFF8922
        .equ    MICROWIRE_MASK, 0xFFFF8924
        .equ    TABLE,          0x700
        .equ    LMC_MASTER,     0x04C0          | address 10, function 011
        .equ    LMC_MIX,        0x0400          | address 10, function 000

        .text
        .globl  Start
Start:
        move.w  #0x2700,sr
        lea     0x8000,sp
        moveq   #0,d4
        moveq   #0,d5
        moveq   #0,d7
        lea     TABLE,a1
        move.w  #0x07FF,MICROWIRE_MASK
        move.w  #LMC_MASTER + 34,MICROWIRE_DATA
Shifting:
        move.w  MICROWIRE_MASK,d0
        move.w  d0,(a1)+
        addq.l  #1,d5
        cmp.w   #0x07FF,d0
        bne.s   Shifting
        move.w  MICROWIRE_DATA,d6

        move.w  #LMC_MIX + 2,MICROWIRE_DATA
Again:
        addq.l  #1,d4
        tst.w   MICROWIRE_DATA
        bne.s   Again
        moveq   #1,d7
Done:
        stop    #0x2700
        bra.s   Done
