| Test routines for the debugger, loaded at 0x10000; each test sets pc to
| one of the global labels.

        .text
        .globl  CallSub, AfterCall, LoopDbra, LoopEnd, SixBytes, AfterSixBytes
        .globl  Spin, VblHandler, Crash, Target

| BSR over a subroutine that loops itself.
CallSub:
        moveq   #0,d0
        bsr.s   Sub
AfterCall:
        nop
        bra.s   AfterCall
Sub:
        moveq   #5,d1
1:      addq.l  #1,d0
        dbra    d1,1b
        rts

| A DBRA loop of four rounds.
LoopDbra:
        moveq   #3,d1
        moveq   #0,d2
Round:
        addq.l  #1,d2
        dbra    d1,Round
LoopEnd:
        nop
        bra.s   LoopEnd

| A 6-byte instruction whose extension words are themselves the opcode of a
| 6-byte instruction, so the line before its follower is found only from its
| own start.
SixBytes:
        move.w  #0x4EB9,(0x4EB8).w
AfterSixBytes:
        nop
Spin:
        nop
        bra.s   Spin

VblHandler:
        addq.l  #1,d6
        rte

Crash:
        jmp     0xF00000

Target:
        nop
