| A TOS program, header included: it creates A:\TAVRO.TXT through GEMDOS,
| writes a line into it, closes it and ends. The code is position
| independent, so the relocation table is empty.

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
    clr.w   -(sp)                   | Fcreate(name, 0)
    pea     name(pc)
    move.w  #0x3C,-(sp)
    trap    #1
    addq.l  #8,sp
    move.w  d0,d3
    bmi.s   quit
    pea     line(pc)                | Fwrite(handle, length, line)
    move.l  #line_end - line,-(sp)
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
    .asciz  "A:\\TAVRO.TXT"
line:
    .ascii  "Written through GEMDOS by an AUTO program.\r\n"
line_end:
    .even
code_end:
    .long   0                       | no relocations
