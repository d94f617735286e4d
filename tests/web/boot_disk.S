| The page test's boot sector (code from offset $1E of sector 1): writes the
| boot sector itself into logical sector 20 of the disk through the XBIOS, shows
| the result in the background colour (blue: written, red: refused), then
| takes the keyboard processor's joystick reports and shows joystick 1 in the
| background: fire red, right green, up blue, nothing black.
        .text
start:
        move.w  #1,-(%sp)               | one sector
        move.w  #0,-(%sp)               | side 0
        move.w  #1,-(%sp)               | track 1
        move.w  #3,-(%sp)               | sector 3: logical sector 20
        move.w  #0,-(%sp)               | drive A
        clr.l   -(%sp)
        pea     start-0x1e(%pc)         | the boot sector as loaded
        move.w  #9,-(%sp)               | Flopwr
        trap    #14
        lea     20(%sp),%sp
        move.w  #0x007,%d1
        tst.l   %d0
        beq.s   written
        move.w  #0x700,%d1
written:
        move.w  %d1,0xffff8240
        move.w  #0x2700,%sr             | the reports are read here, not by the TOS
send:   btst    #1,0xfffffc00           | keyboard ACIA ready to send
        beq.s   send
        move.b  #0x14,0xfffffc02        | joystick event reporting
wait:   bsr.s   receive
        cmp.b   #0xff,%d0               | a joystick 1 report
        bne.s   wait
        bsr.s   receive
        moveq   #0,%d1
        btst    #7,%d0
        beq.s   1f
        or.w    #0x700,%d1
1:      btst    #3,%d0
        beq.s   2f
        or.w    #0x070,%d1
2:      btst    #0,%d0
        beq.s   3f
        or.w    #0x007,%d1
3:      move.w  %d1,0xffff8240
        bra.s   wait
receive:
        btst    #0,0xfffffc00           | a byte from the keyboard processor
        beq.s   receive
        move.b  0xfffffc02,%d0
        rts
