| Picture test: a medium-resolution screen, 640 x 200 in four colours:
| 16-pixel groups in diagonal bands of the four colours, and one line of
| single-pixel stripes.

        .include "hardware.inc"
        .include "picture_common.inc"

        .text
        .globl  Start
Start:
        PICTURE_START
        move.b  #1,RESOLUTION.w
        lea     SCREEN,a0
        moveq   #0,d2                   | line
1:      moveq   #0,d3                   | 16-pixel group
2:      moveq   #0,d4
        move.w  d2,d4
        divu    #10,d4
        add.w   d3,d4
        and.w   #3,d4
        lsr.w   #1,d4
        scs     d6
        ext.w   d6
        move.w  d6,(a0)+                | plane 0
        lsr.w   #1,d4
        scs     d6
        ext.w   d6
        move.w  d6,(a0)+                | plane 1
        addq.w  #1,d3
        cmp.w   #40,d3
        bne.s   2b
        addq.w  #1,d2
        cmp.w   #200,d2
        bne.s   1b
        lea     SCREEN + 160 * 100,a0   | line 100: alternating pixels, colours 1 and 2
        moveq   #40-1,d0
3:      move.w  #0xAAAA,(a0)+
        move.w  #0x5555,(a0)+
        dbra    d0,3b
        move.w  #0x000,PALETTE.w
        move.w  #0x722,PALETTE+2.w
        move.w  #0x272,PALETTE+4.w
        move.w  #0x227,PALETTE+6.w
Idle:   stop    #0x2300
        bra.s   Idle

IgnoreIrq:
        rte
