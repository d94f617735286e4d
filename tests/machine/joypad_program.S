| Test program: probes the STE joypad ports as operating systems do, reading
| inside a bus-error handler that takes a bus error as "absent". Leaves the
| fire buttons (FF9200) in d0, the directions (FF9202) in d1, paddle 0 X
| (FF9211) in d2, the light pen X (FF9220) in d3 and in d7 1 when the ports
| answered or -1 when the first read took a bus error; it also writes the
| output mask. Loaded and started at 0x10000.

        .include "hardware.inc"

        .text
        .globl  Start
Start:
        move.w  #0x2700,sr
        lea     0x8000,sp
        move.l  sp,a6
        move.l  #Absent,VEC_BUS_ERROR
        moveq   #0,d7
        moveq   #0,d0
        moveq   #0,d1
        moveq   #0,d2
        moveq   #0,d3
        move.w  0xFFFF9200,d0
        move.w  #0xFFFE,0xFFFF9202              | select the first column
        move.w  0xFFFF9202,d1
        move.b  0xFFFF9211,d2
        move.w  0xFFFF9220,d3
        moveq   #1,d7
        bra.s   Done
Absent:
        move.l  a6,sp                           | drop the bus error's frame
        moveq   #-1,d7
Done:
        stop    #0x2700
        bra.s   Done
