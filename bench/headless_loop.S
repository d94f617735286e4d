| A CPU-bound program for timing the whole machine headless: a 192 KB ROM
| image with a TOS header whose reset code masks interrupts and runs a loop of
| register, shift and memory instructions for ever. See
| docs/performance.md for how it is assembled and run.
    .text
    .org 0
    bra.s start            | the header's short branch
    .word 0x0104
    .long 0xFC0030         | reset program counter
    .long 0xFC0000         | base
    .org 0x30
start:
    move.w #0x2700,%sr
    lea 0x10000,%a0
outer:
    move.w #999,%d7
inner:
    move.l %d0,%d1
    add.l %d2,%d1
    eor.l %d1,%d3
    lsl.l #2,%d3
    move.l %d3,(%a0)+
    move.l -(%a0),%d4
    addq.l #1,%d0
    dbra %d7,inner
    bra.s outer
    .org 0x30000-2
    .word 0
