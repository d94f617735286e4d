| A TOS program, header included: it reads keys through GEMDOS (Crawcin,
| no echo) up to Return, then writes what it read into A:\TYPED.TXT and
| ends. The code is position independent, so the relocation table is empty.

    .text
    .word   0x601A                  | program header
    .long   code_end - code         | text
    .long   0                       | data
    .long   0                       | bss
    .long   0                       | symbols
    .long   0                       | reserved
    .long   0                       | flags
    .word   0                       | relocatable

code:
    lea     buffer(pc),a3
    moveq   #0,d4                   | characters read
read:
    move.w  #7,-(sp)                | Crawcin
    trap    #1
    addq.l  #2,sp
    cmp.b   #13,d0
    beq.s   save
    cmp.w   #buffer_end - buffer,d4
    bhs.s   read                    | full: the rest is dropped
    move.b  d0,0(a3,d4.w)
    addq.w  #1,d4
    bra.s   read
save:
    clr.w   -(sp)                   | Fcreate(name, 0)
    pea     name(pc)
    move.w  #0x3C,-(sp)
    trap    #1
    addq.l  #8,sp
    move.w  d0,d3
    bmi.s   quit
    move.l  a3,-(sp)                | Fwrite(handle, length, buffer)
    ext.l   d4
    move.l  d4,-(sp)
    move.w  d3,-(sp)
    move.w  #0x40,-(sp)
    trap    #1
    lea     12(sp),sp
    move.w  d3,-(sp)                | Fclose(handle)
    move.w  #0x3E,-(sp)
    trap    #1
    addq.l  #4,sp
quit:
    clr.w   -(sp)                   | Pterm0
    trap    #1

name:
    .asciz  "A:\\TYPED.TXT"
    .even
buffer:
    .space  200
buffer_end:
code_end:
    .long   0                       | no relocations
