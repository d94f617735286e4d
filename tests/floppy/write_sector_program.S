| Test program: writes one sector through the floppy controller and its DMA
| (track 0, side 0, sector 2 from Buffer; the side chosen on the sound
| chip's port A), waits for the controller's
| interrupt on MFP channel 7, then leaves the final status in d7 and "DONE"
| in d6. Loaded and started at 0x10000.

        .include "hardware.inc"

        .equ    VEC_FDC,        (0x40 + 7) * 4

        .text
        .globl  Start
Start:
        move.w  #0x2700,sr
        lea     0x8000,sp
        moveq   #0,d6
        moveq   #-1,d7
        move.l  #FdcInterrupt,VEC_FDC
        move.b  #0x48,MFP_VR.w                  | vectors 0x40-0x4F, software end of interrupt
        bset    #MFP_B_FDC,MFP_IERB.w
        bset    #MFP_B_FDC,MFP_IMRB.w

        move.l  #NoSoundChip,VEC_BUS_ERROR      | drive A, side 0 on the sound chip's port A
        SELECT_DRIVE_A_SIDE_0
PortASet:
        move.l  #Buffer,d0
        move.b  d0,DMA_ADDRESS_LOW.w
        lsr.l   #8,d0
        move.b  d0,DMA_ADDRESS_MID.w
        lsr.l   #8,d0
        move.b  d0,DMA_ADDRESS_HIGH.w
        move.w  #DMA_SELECT_COUNT,DMA_MODE.w    | a direction change empties the DMA
        move.w  #DMA_SELECT_COUNT + DMA_WRITE,DMA_MODE.w
        move.w  #1,FDC_ACCESS.w
        move.w  #DMA_SELECT_SECTOR + DMA_WRITE,DMA_MODE.w
        move.w  #2,FDC_ACCESS.w
        move.w  #DMA_SELECT_COMMAND + DMA_WRITE,DMA_MODE.w
        move.w  #FDC_WRITE_SECTOR,FDC_ACCESS.w

Wait:   stop    #0x2300
        tst.b   done
        beq.s   Wait
        moveq   #0,d7
        move.w  FDC_ACCESS.w,d7
        move.l  #0x444F4E45,d6                  | "DONE"
Halt:   stop    #0x2700
        bra.s   Halt

| Without the sound chip's page the selection is skipped: drop the bus error
| frame's access word, address and instruction word, return past the writes.
NoSoundChip:
        addq.l  #8,sp
        move.l  #PortASet,2(sp)
        rte

FdcInterrupt:
        st      done
        move.b  #~(1 << MFP_B_FDC),MFP_ISRB.w
        rte

done:   .byte   0
        .even

| The sector: byte n is (7n + 3) mod 256.
        .globl  Buffer
Buffer:
        .set    n, 0
        .rept   512
        .byte   (n * 7 + 3) & 0xFF
        .set    n, n + 1
        .endr
