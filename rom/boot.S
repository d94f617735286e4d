| The built-in boot ROM.
|
| It stands in for an operating system when none is configured: it brings the
| machine up the way one does (exception vectors, MFP interrupt controller and
| timers, the keyboard ACIA and keyboard processor, video) and then shows a
| status screen: the title and version, the time of day kept by the keyboard
| processor, the last key, the mouse position and the joystick, and raster
| colour bars placed line by line with Timer B. Once up, it boots a floppy
| the way an operating system does: drive A to track 0, the boot sector of
| side 0 read by the floppy controller's DMA, and run when its big-endian
| word sum is 0x1234; otherwise the screen says there is no bootable disk,
| or no disk at all when the drive has not answered within three seconds.
|
| Memory:
|   0x000000-0x000007  reset vectors (mirrored from the ROM)
|   0x000008-0x0003FF  exception vectors
|   0x000400-0x0007FF  system variables (.bss), bootStatus first
|   0x000800-0x000FFF  raster tables (.tables)
|   0x001000-0x007FFF  supervisor stack
|   0x008000-0x0081FF  the boot sector read from the floppy
|   0x078000-0x07FCFF  screen, 320 x 200 in 16 colours, at the top of the
|                      smallest RAM (512 KB) so that every machine has it
|
| Interrupts: the CPU runs with mask 3. VBL (level 4) rebuilds the raster
| program; HBL (level 2) never gets through. The MFP delivers on level 6 with
| vectors 0x40-0x4F and software end of interrupt: Timer B (channel 8) counts
| display lines, Timer C (channel 5) ticks at 200 Hz, the keyboard ACIA
| (channel 6) brings the keyboard processor's bytes, the floppy controller
| (channel 7) reports the end of each command.

        .include "hardware.inc"
        .include "version.inc"

        .equ    ROM_SIZE,       0x30000
        .equ    STACK_TOP,      0x8000
        .equ    VARIABLES,      0x400
        .equ    VARIABLES_END,  0x1000          | variables and tables, cleared at boot

        .equ    ScreenMemory,   0x78000
        .equ    SCREEN_BYTES,   32000
        .equ    LINE_BYTES,     160
        .equ    TEXT_ROW_BYTES, 8 * LINE_BYTES
        .equ    DISPLAY_LINES,  200

        .equ    BootReady,      0x52554E21      | "RUN!": initialisation done
        .globl  ScreenMemory, BootReady

        .equ    BootSector,     0x8000          | where the floppy's boot sector is read to
        .equ    BOOT_CHECKSUM,  0x1234          | word sum of an executable boot sector
        .globl  BootSector
| Progress of the floppy boot (floppyState).
        .equ    FLOPPY_RESTORE, 1               | waiting for track 0
        .equ    FLOPPY_READ,    2               | waiting for the boot sector
        .equ    FLOPPY_DONE,    3               | booted, or no bootable disk
| A drive with no disk never ends a command that waits for the disk to turn;
| the boot gives up on each command after this many frames (3 s), as an
| operating system does.
        .equ    FLOPPY_TIMEOUT, 150

| Colours (0x0RGB, three bits per gun).
        .equ    BACKGROUND,     0x000
        .equ    ERROR_BACKGROUND, 0x400
        .equ    TEXT_WHITE,     1               | palette indices of the text colours
        .equ    TEXT_YELLOW,    2
        .equ    TEXT_GREY,      3
        .equ    TEXT_CYAN,      4

| Raster bars.
        .equ    BAR_COUNT,      3
        .equ    BAR_HEIGHT,     14
        .equ    BAR_TRAVEL,     DISPLAY_LINES - BAR_HEIGHT      | highest top line + 1
        .equ    BAR_CYCLE,      2 * BAR_TRAVEL                  | down and up again

| Waiting for the keyboard processor's reset answer: about 300 ms at 42
| cycles per turn of the wait loop.
        .equ    IKBD_RESET_WAIT, 57000

| ---------------------------------------------------------------------------
| Header: the machine reads the reset stack pointer and program counter from
| the first eight bytes, and a loader finds the base address at offset 8.

        .section .header,"ax"
        .globl  RomHeader, ResetEntry
RomHeader:
        bra.s   ResetEntry              | 0x00: 0x602E; with the version word it
        .word   ROM_VERSION_WORD        | 0x02: is the reset stack pointer, unused
        .long   ResetEntry              | 0x04: reset program counter
        .long   RomHeader               | 0x08: base address of the image
        .long   RomHeader + ROM_SIZE    | 0x0C: end of the image
        .long   bootStatus              | 0x10: where the boot progress is kept
        .long   BootReady               | 0x14: its value once the system runs
        .org    0x30

| ---------------------------------------------------------------------------
| Reset: the CPU is in supervisor mode with interrupts masked.

ResetEntry:
        move.w  #0x2700,sr
        reset                           | put the peripheral chips in their reset state
        lea     STACK_TOP,sp            | the stack pointer from the header is no real address

        lea     VARIABLES,a0            | warm resets keep RAM: start from clean variables
        move.w  #(VARIABLES_END - VARIABLES) / 4 - 1,d0
1:      clr.l   (a0)+
        dbra    d0,1b

        bsr     InstallVectors
        move.l  #1,bootStatus
        bsr     InitVideo
        move.l  #2,bootStatus
        bsr     InitMfp
        move.l  #3,bootStatus
        bsr     InitAcia
        move.l  #4,bootStatus
        bsr     InitState
        bsr     DrawStaticText

        move.w  #0x2300,sr              | VBL and the MFP may interrupt from here on
        bsr     InitKeyboard
        move.l  #BootReady,bootStatus
        bsr     FloppyBootStart

| The main loop sleeps until an interrupt, takes the floppy boot's next step
| when the controller has finished a command, sends the clock request Timer
| C asks for and refreshes the screen once per frame.
        .globl  MainLoop
MainLoop:
Idle:   stop    #0x2300
        tst.b   fdcDone
        beq.s   1f
        sf      fdcDone
        bsr     FloppyBootStep
        bra.s   2f
1:      bsr     FloppyWatch
2:      tst.b   clockRequest
        beq.s   1f
        sf      clockRequest
        moveq   #IKBD_GET_CLOCK,d0
        bsr     IkbdSend
1:      move.l  frameCount,d0
        cmp.l   shownFrame,d0
        beq.s   Idle
        move.l  d0,shownFrame
        bsr     UpdateScreen
        bra.s   Idle

| ---------------------------------------------------------------------------
| Initialisation

| Every vector from 2 to 255 first leads to the error report, each through
| its own stub so that the report knows the vector; then the interrupts the
| system serves get their handlers.
InstallVectors:
        lea     VEC_BUS_ERROR,a0
        lea     ExceptionStubs + 2 * 4,a1
        move.w  #256 - 2 - 1,d0
1:      move.l  a1,(a0)+
        addq.l  #4,a1
        dbra    d0,1b

        move.l  #HblHandler,VEC_HBL
        move.l  #VblHandler,VEC_VBL
        lea     IgnoredInterrupt,a1     | autovector levels no device of the ST raises
        move.l  a1,VEC_SPURIOUS
        move.l  a1,VEC_LEVEL1
        move.l  a1,VEC_LEVEL3
        move.l  a1,VEC_LEVEL5
        move.l  a1,VEC_LEVEL6
        move.l  a1,VEC_LEVEL7
        move.l  #TimerBHandler,(0x40 + 8) * 4
        move.l  #TimerCHandler,(0x40 + 5) * 4
        move.l  #AciaHandler,(0x40 + 6) * 4
        move.l  #FdcHandler,(0x40 + 7) * 4
        rts

| Low resolution, 50 Hz, the screen at ScreenMemory, the system palette.
InitVideo:
        move.b  #ScreenMemory >> 16,SCREEN_BASE_HIGH.w
        move.b  #(ScreenMemory >> 8) & 0xFF,SCREEN_BASE_MID.w
        clr.b   RESOLUTION.w
        move.b  #2,SYNC_MODE.w
        lea     SystemPalette,a0
        bsr     SetPalette
        bra     ClearScreen

| a0: sixteen colour words.
SetPalette:
        lea     PALETTE.w,a1
        moveq   #16 - 1,d0
1:      move.w  (a0)+,(a1)+
        dbra    d0,1b
        rts

ClearScreen:
        lea     ScreenMemory,a0
        moveq   #0,d1
        move.w  #SCREEN_BYTES / 16 - 1,d0
1:      move.l  d1,(a0)+
        move.l  d1,(a0)+
        move.l  d1,(a0)+
        move.l  d1,(a0)+
        dbra    d0,1b
        rts

| The MFP: everything off and cleared, vectors 0x40-0x4F with software end
| of interrupt (each handler clears its in-service bit), Timer C as the
| 200 Hz system tick, Timer B enabled for the raster program (the VBL starts
| it each frame), the ACIA and floppy controller lines enabled.
InitMfp:
        moveq   #0,d0
        move.b  d0,MFP_IERA.w
        move.b  d0,MFP_IERB.w
        move.b  d0,MFP_IMRA.w
        move.b  d0,MFP_IMRB.w
        move.b  d0,MFP_IPRA.w
        move.b  d0,MFP_IPRB.w
        move.b  d0,MFP_ISRA.w
        move.b  d0,MFP_ISRB.w
        move.b  d0,MFP_TACR.w
        move.b  d0,MFP_TBCR.w
        move.b  d0,MFP_TCDCR.w
        move.b  d0,MFP_DDR.w            | all GPIP lines are inputs
        move.b  d0,MFP_AER.w            | interrupts on falling edges (the ACIA line is active low)
        move.b  #0x48,MFP_VR.w

        move.b  #192,MFP_TCDR.w         | 2457600 Hz / 64 / 192 = 200 Hz
        move.b  #0x50,MFP_TCDCR.w       | Timer C prescaler 64, Timer D stopped

        move.b  #1 << MFP_A_TIMER_B,MFP_IERA.w
        move.b  #1 << MFP_A_TIMER_B,MFP_IMRA.w
        move.b  #(1 << MFP_B_FDC) + (1 << MFP_B_ACIA) + (1 << MFP_B_TIMER_C),MFP_IERB.w
        move.b  #(1 << MFP_B_FDC) + (1 << MFP_B_ACIA) + (1 << MFP_B_TIMER_C),MFP_IMRB.w
        rts

| The keyboard ACIA receives with interrupts; the MIDI ACIA stays in master
| reset, so it never pulls the shared interrupt line.
InitAcia:
        move.b  #ACIA_MASTER_RESET,KBD_ACIA_CONTROL.w
        move.b  #ACIA_MASTER_RESET,MIDI_ACIA_CONTROL.w
        move.b  #ACIA_KEYBOARD_MODE,KBD_ACIA_CONTROL.w
        rts

| Values the status screen starts from.
InitState:
        move.w  #160,mouseX
        move.w  #100,mouseY
        move.w  #200,clockCountdown
        moveq   #-1,d0                  | nothing shown yet: these fields differ
        move.l  d0,shownClock
        move.w  d0,shownClock + 4
        move.l  d0,shownMouse
        move.w  d0,shownButtons
        move.w  d0,shownJoystick
        lea     barPhase,a0             | bars start spread over the screen
        clr.w   (a0)+
        move.w  #BAR_TRAVEL * 2 / 3,(a0)+
        move.w  #BAR_TRAVEL * 4 / 3,(a0)+
        rts

| Reset the keyboard processor and wait for its answer (with a time-out, so
| that a missing keyboard does not stop the boot), then choose relative
| mouse reports and joystick events and ask for the time of day.
InitKeyboard:
        st      ikbdResetPending
        move.b  #IKBD_RESET,d0
        bsr     IkbdSend
        moveq   #0x01,d0
        bsr     IkbdSend
        move.l  #IKBD_RESET_WAIT,d1
1:      tst.b   ikbdResetPending
        beq.s   2f
        subq.l  #1,d1
        bne.s   1b
2:      moveq   #IKBD_MOUSE_RELATIVE,d0
        bsr     IkbdSend
        moveq   #IKBD_JOYSTICK_EVENTS,d0
        bsr     IkbdSend
        moveq   #IKBD_GET_CLOCK,d0
        bra     IkbdSend

| d0.b: the byte to send, once the ACIA's transmit register is free.
IkbdSend:
1:      btst    #ACIA_TDRE,KBD_ACIA_CONTROL.w
        beq.s   1b
        move.b  d0,KBD_ACIA_DATA.w
        rts

| ---------------------------------------------------------------------------
| Interrupt handlers

| Level 2. The CPU only takes it with mask 0 or 1; raise the interrupted
| code's mask to 3 so that the 15 kHz line interrupt stays off.
HblHandler:
        ori.w   #0x0300,(sp)
        rte

IgnoredInterrupt:
        rte

| Level 4, once per frame, before the first display line: count the frame,
| move the bars and hand Timer B the new raster program.
VblHandler:
        movem.l d0-d4/a0-a2,-(sp)
        addq.l  #1,frameCount
        clr.b   MFP_TBCR.w              | Timer B stopped while its program changes
        bsr     MoveBars
        bsr     BuildRasterProgram
        movem.l (sp)+,d0-d4/a0-a2
        rte

| MFP channel 8, at the end of a display line: the colour of the lines that
| follow, and the line count of the interval after the next one (the counter
| has already reloaded the next one).
TimerBHandler:
        move.l  a0,-(sp)
        movea.l rasterNext,a0
        move.w  (a0)+,PALETTE.w
        addq.l  #1,a0
        move.b  (a0)+,MFP_TBDR.w
        move.l  a0,rasterNext
        movea.l (sp)+,a0
        move.b  #~(1 << MFP_A_TIMER_B),MFP_ISRA.w
        rte

| MFP channel 5: the 200 Hz tick. Once a second the main loop asks the
| keyboard processor for the time.
TimerCHandler:
        addq.l  #1,tickCount
        subq.w  #1,clockCountdown
        bne.s   1f
        move.w  #200,clockCountdown
        st      clockRequest
1:      move.b  #~(1 << MFP_B_TIMER_C),MFP_ISRB.w
        rte

| MFP channel 6: read every byte the keyboard ACIA holds.
AciaHandler:
        movem.l d0-d2/a0-a1,-(sp)
1:      btst    #ACIA_RDRF,KBD_ACIA_CONTROL.w
        beq.s   2f
        move.b  KBD_ACIA_DATA.w,d0
        bsr     IkbdByte
        bra.s   1b
2:      move.b  #~(1 << MFP_B_ACIA),MFP_ISRB.w
        movem.l (sp)+,d0-d2/a0-a1
        rte

| MFP channel 7: the floppy controller finished a command.
FdcHandler:
        st      fdcDone
        move.b  #~(1 << MFP_B_FDC),MFP_ISRB.w
        rte

| ---------------------------------------------------------------------------
| Floppy boot. Each step starts one controller command; its completion
| interrupt wakes the main loop, which takes the next step.

| Selects drive A, side 0, stops whatever the controller was doing (a warm
| reset may come in the middle of a command) and moves the head to track 0.
FloppyBootStart:
        bsr.s   SelectDriveA
        move.w  #DMA_SELECT_COMMAND,DMA_MODE.w
        move.w  #FDC_FORCE_INTERRUPT,FDC_ACCESS.w
        move.w  #FDC_RESTORE,FDC_ACCESS.w
        move.b  #FLOPPY_RESTORE,floppyState
        bsr.s   ArmFloppyTimeout
        lea     DiskReading,a0
        bra     DrawDiskState

| The command just started must end within FLOPPY_TIMEOUT frames.
ArmFloppyTimeout:
        move.l  frameCount,d0
        addi.l  #FLOPPY_TIMEOUT,d0
        move.l  d0,floppyDeadline
        rts

| While a command runs: past its deadline the drive has no disk. The
| command is stopped and the boot ends.
FloppyWatch:
        move.b  floppyState,d0
        beq.s   1f                      | not started
        cmpi.b  #FLOPPY_DONE,d0
        beq.s   1f
        move.l  frameCount,d0
        cmp.l   floppyDeadline,d0
        blo.s   1f
        move.w  #DMA_SELECT_COMMAND,DMA_MODE.w
        move.w  #FDC_FORCE_INTERRUPT,FDC_ACCESS.w
        move.b  #FLOPPY_DONE,floppyState
        lea     DiskMissing,a0
        bra     DrawDiskState
1:      rts

| Port A of the sound chip: drive A selected, drive B not, side 0; the other
| bits stay. A machine without the sound chip's page answers with a bus
| error, which only skips the selection.
SelectDriveA:
        move.l  VEC_BUS_ERROR,-(sp)
        move.l  #NoSoundChip,VEC_BUS_ERROR
        SELECT_DRIVE_A_SIDE_0
SoundChipDone:
        move.l  (sp)+,VEC_BUS_ERROR
        rts

| Bus error frame: access word, access address, instruction word, status
| register, program counter.
NoSoundChip:
        addq.l  #8,sp
        move.l  #SoundChipDone,2(sp)
        rte

| The controller's last command completed.
FloppyBootStep:
        move.b  floppyState,d0
        cmpi.b  #FLOPPY_RESTORE,d0
        beq.s   ReadBootSector
        cmpi.b  #FLOPPY_READ,d0
        beq.s   CheckBootSector
        rts

| Track 0 reached: one sector, number 1, into BootSector.
ReadBootSector:
        move.b  #(BootSector >> 16) & 0xFF,DMA_ADDRESS_HIGH.w
        move.b  #(BootSector >> 8) & 0xFF,DMA_ADDRESS_MID.w
        move.b  #BootSector & 0xFF,DMA_ADDRESS_LOW.w
        move.w  #DMA_SELECT_COUNT + DMA_WRITE,DMA_MODE.w    | a direction change empties the DMA
        move.w  #DMA_SELECT_COUNT,DMA_MODE.w
        move.w  #1,FDC_ACCESS.w
        move.w  #DMA_SELECT_SECTOR,DMA_MODE.w
        move.w  #1,FDC_ACCESS.w
        move.w  #DMA_SELECT_COMMAND,DMA_MODE.w
        move.w  #FDC_READ_SECTOR,FDC_ACCESS.w
        move.b  #FLOPPY_READ,floppyState
        bra     ArmFloppyTimeout

| The sector is in: run it when its words add up to the boot checksum.
CheckBootSector:
        move.b  #FLOPPY_DONE,floppyState
        move.w  FDC_ACCESS.w,d0                 | status of the read
        btst    #FDC_RECORD_NOT_FOUND,d0
        bne.s   NoBootDisk
        lea     BootSector,a0
        moveq   #0,d1
        move.w  #256 - 1,d0
1:      add.w   (a0)+,d1
        dbra    d0,1b
        cmpi.w  #BOOT_CHECKSUM,d1
        bne.s   NoBootDisk
        lea     DiskBooting,a0
        bsr.s   DrawDiskState
        movem.l d0-d7/a0-a6,-(sp)
        jsr     BootSector
        movem.l (sp)+,d0-d7/a0-a6
        addq.w  #1,bootSectorRuns
        lea     DiskBooted,a0
        bra.s   DrawDiskState
NoBootDisk:
        lea     DiskNotBootable,a0
        | fall through

| a0: the text of the disk line.
DrawDiskState:
        moveq   #VALUE_COLUMN,d0
        moveq   #ROW_DISK,d1
        moveq   #TEXT_WHITE,d2
        bra     DrawText

| ---------------------------------------------------------------------------
| Keyboard processor packets. A byte below 0xF6 is a key (bit 7 set for a
| release) or, right after our reset command, the reset answer (0xF0/0xF1);
| 0xF6-0xFF start a packet whose length the header gives.

| d0.b: the received byte. Uses d1, d2, a0, a1.
IkbdByte:
        move.w  packetLeft,d1
        bne.s   3f
        cmpi.b  #0xF6,d0
        bhs.s   2f
        tst.b   ikbdResetPending
        beq.s   1f
        cmpi.b  #0xF0,d0
        blo.s   1f
        cmpi.b  #0xF1,d0
        bhi.s   1f
        sf      ikbdResetPending
        rts
1:      move.b  d0,lastKey
        addq.w  #1,keyCount
        rts

2:      move.b  d0,packetHeader         | a packet starts
        moveq   #0,d1
        move.b  d0,d1
        subi.b  #0xF6,d1
        move.b  PacketLengths(pc,d1.w),d1
        move.w  d1,packetLeft
        clr.w   packetFill
        rts

3:      lea     packetBuffer,a0         | a packet byte
        move.w  packetFill,d2
        move.b  d0,(a0,d2.w)
        addq.w  #1,packetFill
        subq.w  #1,d1
        move.w  d1,packetLeft
        bne.s   4f
        move.b  packetHeader,d0         | complete
        cmpi.b  #0xFC,d0
        beq.s   ClockPacket
        cmpi.b  #0xFE,d0
        bhs.s   JoystickPacket
        cmpi.b  #0xF8,d0
        bhs.s   MousePacket
4:      rts                             | status and absolute mouse reports: not asked for

| Bytes after the header, by header 0xF6-0xFF.
PacketLengths:
        .byte   7, 5, 2, 2, 2, 2, 6, 2, 1, 1
        .even

| 0xFC: year, month, day, hour, minute, second, each packed BCD.
ClockPacket:
        lea     packetBuffer,a0
        lea     clockBcd,a1
        moveq   #6 - 1,d1
1:      move.b  (a0)+,(a1)+
        dbra    d1,1b
        st      clockValid
        rts

| 0xFE/0xFF: joystick 0/1 event, one state byte (bit 7 fire, bits 3-0
| right, left, down, up).
JoystickPacket:
        andi.w  #1,d0
        lea     joystickState,a0
        move.b  packetBuffer,(a0,d0.w)
        rts

| 0xF8-0xFB: relative mouse report; header bits 1-0 are the left and right
| buttons, then signed X and Y movements. The position stays on the screen.
MousePacket:
        andi.w  #3,d0
        move.w  d0,mouseButtons
        move.b  packetBuffer,d1
        ext.w   d1
        add.w   mouseX,d1
        move.w  #320 - 1,d2
        bsr.s   Clamp
        move.w  d1,mouseX
        move.b  packetBuffer + 1,d1
        ext.w   d1
        add.w   mouseY,d1
        move.w  #DISPLAY_LINES - 1,d2
        bsr.s   Clamp
        move.w  d1,mouseY
        rts

| d1.w into 0 ... d2.w.
Clamp:
        tst.w   d1
        bpl.s   1f
        moveq   #0,d1
1:      cmp.w   d2,d1
        ble.s   2f
        move.w  d2,d1
2:      rts

| ---------------------------------------------------------------------------
| Raster bars

| Each bar goes down and up the display at its own speed.
MoveBars:
        lea     barPhase,a0
        lea     BarSpeeds,a1
        moveq   #BAR_COUNT - 1,d0
1:      move.w  (a0),d1
        add.w   (a1)+,d1
        cmpi.w  #BAR_CYCLE,d1
        blo.s   2f
        subi.w  #BAR_CYCLE,d1
2:      move.w  d1,(a0)+
        dbra    d0,1b
        rts

| Paints the colour of every display line into lineColours, turns the lines
| where the colour changes into Timer B's program and starts it.
|
| Event n of Timer B (counting from 1) comes at the end of display line n - 1,
| so a colour for line y >= 1 is set at count y; line 0 takes its colour now.
| A record is {colour word, 0, count of the interval after the next one}: on
| an MFP the counter reloads from the data register when it runs out, so each
| handler writes the data register one interval ahead.
BuildRasterProgram:
        lea     lineColours,a0          | the background everywhere, line 200 included
        move.w  #DISPLAY_LINES,d0
1:      move.w  #BACKGROUND,(a0)+
        dbra    d0,1b

        lea     barPhase,a1             | the bars, later ones in front
        lea     BarColours,a2
        moveq   #BAR_COUNT - 1,d0
2:      move.w  (a1)+,d1                | phase to top line: 0 ... BAR_TRAVEL - 1
        cmpi.w  #BAR_TRAVEL,d1
        blo.s   3f
        neg.w   d1
        addi.w  #BAR_CYCLE - 1,d1
3:      lea     lineColours,a0
        add.w   d1,d1
        adda.w  d1,a0
        moveq   #BAR_HEIGHT - 1,d1
4:      move.w  (a2)+,(a0)+
        dbra    d1,4b
        dbra    d0,2b

        lea     lineColours,a0          | colour changes as {colour, line}
        lea     rasterRecords,a1
        move.w  (a0)+,d2
        move.w  d2,PALETTE.w
        moveq   #1,d1
5:      move.w  (a0)+,d0
        cmp.w   d0,d2
        beq.s   6f
        move.w  d0,d2
        move.w  d0,(a1)+
        move.w  d1,(a1)+
6:      addq.w  #1,d1
        cmpi.w  #DISPLAY_LINES,d1
        bls.s   5b
        clr.l   (a1)                    | end: no line

        lea     rasterRecords,a1        | the line words become reload counts
        move.w  2(a1),d0                | first change: its line is the first count
        beq.s   8f                      | no change at all: Timer B stays off
        move.w  6(a1),d1
        beq.s   7f
        sub.w   d0,d1                   | lines between the first two changes
7:      move.l  a1,rasterNext
        move.b  d0,MFP_TBDR.w           | loads the counter of the stopped timer
        move.b  #0x08,MFP_TBCR.w        | event count mode: display lines
        move.b  d1,MFP_TBDR.w           | taken at the first reload
        lea     rasterRecords,a1
9:      move.w  2(a1),d0                | change k: reload = line(k + 2) - line(k + 1)
        beq.s   8f
        moveq   #0,d1
        move.w  6(a1),d2
        beq.s   10f
        move.w  10(a1),d1
        beq.s   10f
        sub.w   d2,d1
10:     move.w  d1,2(a1)                | 0 counts 256 lines: nothing more this frame
        addq.l  #4,a1
        bra.s   9b
8:      rts

| ---------------------------------------------------------------------------
| Text output

| a0: zero-terminated text, d0.w: column (0-39), d1.w: row (0-24), d2.w:
| colour index. Each glyph row goes into the four bit planes: the glyph in
| the planes where the colour has a bit, nothing in the others.
        .globl  DrawText
DrawText:
        movem.l d0-d6/a0-a4,-(sp)
        lea     ScreenMemory,a1
        mulu    #TEXT_ROW_BYTES,d1
        adda.l  d1,a1
        move.w  d0,d3                   | 16-pixel group, then its left or right byte
        lsr.w   #1,d3
        lsl.w   #3,d3
        adda.w  d3,a1
        andi.w  #1,d0
        adda.w  d0,a1
        moveq   #0,d1                   | plane masks: byte n for plane n
        moveq   #3,d3
1:      lsl.l   #8,d1
        btst    d3,d2
        beq.s   2f
        move.b  #0xFF,d1
2:      dbra    d3,1b
        lea     Font,a2

3:      moveq   #0,d3
        move.b  (a0)+,d3
        beq.s   7f
        subi.w  #0x20,d3
        bcs.s   4f
        cmpi.w  #0x7E - 0x20,d3
        bls.s   5f
4:      moveq   #'?' - 0x20,d3
5:      lsl.w   #3,d3
        lea     (a2,d3.w),a3
        movea.l a1,a4
        moveq   #8 - 1,d4
6:      move.b  (a3)+,d5
        move.b  d5,d6
        and.b   d1,d6
        move.b  d6,(a4)
        ror.l   #8,d1
        move.b  d5,d6
        and.b   d1,d6
        move.b  d6,2(a4)
        ror.l   #8,d1
        move.b  d5,d6
        and.b   d1,d6
        move.b  d6,4(a4)
        ror.l   #8,d1
        move.b  d5,d6
        and.b   d1,d6
        move.b  d6,6(a4)
        ror.l   #8,d1
        lea     LINE_BYTES(a4),a4
        dbra    d4,6b
        move.l  a1,d3                   | next cell: the right byte, or the next group
        btst    #0,d3
        bne.s   8f
        addq.l  #1,a1
        bra.s   3b
8:      addq.l  #7,a1
        bra.s   3b
7:      movem.l (sp)+,d0-d6/a0-a4
        rts

| a1: zero-terminated text copied to a0 (a0 left on its terminator).
AppendText:
1:      move.b  (a1)+,(a0)+
        bne.s   1b
        subq.l  #1,a0
        rts

| d0.l: value, d1.w: digits (1-8), to a0 in hexadecimal (a0 advanced,
| terminated).
AppendHex:
        adda.w  d1,a0
        clr.b   (a0)
        movea.l a0,a1
        subq.w  #1,d1
1:      moveq   #15,d2
        and.b   d0,d2
        move.b  HexDigits(pc,d2.w),-(a1)
        lsr.l   #4,d0
        dbra    d1,1b
        rts

HexDigits:
        .ascii  "0123456789ABCDEF"

| d0.w: unsigned value, d1.w: width (at least 1), to a0 in decimal,
| right-aligned with spaces (a0 advanced, terminated). Digits beyond the
| width are dropped.
AppendDecimal:
        adda.w  d1,a0
        clr.b   (a0)
        movea.l a0,a1
        andi.l  #0xFFFF,d0
1:      divu    #10,d0                  | remainder in the high word
        swap    d0
        addi.b  #'0',d0
        move.b  d0,-(a1)
        clr.w   d0
        swap    d0
        subq.w  #1,d1
        beq.s   3f
        tst.w   d0
        bne.s   1b
2:      move.b  #' ',-(a1)
        subq.w  #1,d1
        bne.s   2b
3:      rts

| ---------------------------------------------------------------------------
| Status screen

        .equ    LABEL_COLUMN,   2
        .equ    VALUE_COLUMN,   12
        .equ    ROW_TITLE,      1
        .equ    ROW_DATE,       5
        .equ    ROW_TIME,       6
        .equ    ROW_KEY,        8
        .equ    ROW_MOUSE,      9
        .equ    ROW_JOYSTICK,   10
        .equ    ROW_FRAMES,     12
        .equ    ROW_TICKS,      13
        .equ    ROW_DISK,       15
        .equ    ROW_NOTE,       22

DrawStaticText:
        lea     StaticTexts,a2
1:      move.w  (a2)+,d0                | column, row, colour, text offset; column -1 ends
        bmi.s   2f
        move.w  (a2)+,d1
        move.w  (a2)+,d2
        move.w  (a2)+,d3
        lea     TextBase,a0
        adda.w  d3,a0
        bsr     DrawText
        bra.s   1b
2:      lea     lineBuffer,a0           | the version after the title
        lea     VersionPrefix,a1
        bsr     AppendText
        lea     VersionText,a1
        bsr     AppendText
        lea     lineBuffer,a0
        moveq   #LABEL_COLUMN + 6,d0
        moveq   #ROW_TITLE,d1
        moveq   #TEXT_WHITE,d2
        bra     DrawText

| Redraws the fields whose values changed since they were last drawn. The
| values are copied with interrupts masked so that a field never mixes two
| packets.
UpdateScreen:
        move.w  sr,-(sp)
        ori.w   #0x0700,sr
        lea     clockBcd,a0
        lea     clockCopy,a1
        move.l  (a0)+,(a1)+
        move.w  (a0)+,(a1)+
        move.w  keyCount,keyCountCopy
        move.b  lastKey,lastKeyCopy
        move.l  mouseX,mouseCopy        | mouseX and mouseY
        move.w  mouseButtons,buttonsCopy
        moveq   #0,d0
        move.b  joystickState + 1,d0
        move.w  d0,joystickCopy
        move.w  (sp)+,sr

        tst.b   clockValid
        beq.s   1f
        move.l  clockCopy,d0
        cmp.l   shownClock,d0
        bne.s   2f
        move.w  clockCopy + 4,d0
        cmp.w   shownClock + 4,d0
        beq.s   1f
2:      move.l  clockCopy,shownClock
        move.w  clockCopy + 4,shownClock + 4
        bsr     DrawClock

1:      move.w  keyCountCopy,d0
        cmp.w   shownKeyCount,d0
        beq.s   3f
        move.w  d0,shownKeyCount
        bsr     DrawKey

3:      move.l  mouseCopy,d0
        cmp.l   shownMouse,d0
        bne.s   4f
        move.w  buttonsCopy,d0
        cmp.w   shownButtons,d0
        beq.s   5f
4:      move.l  mouseCopy,shownMouse
        move.w  buttonsCopy,shownButtons
        bsr     DrawMouse

5:      move.w  joystickCopy,d0
        cmp.w   shownJoystick,d0
        beq.s   6f
        move.w  d0,shownJoystick
        bsr     DrawJoystick

6:      lea     lineBuffer,a0           | counters change all the time
        move.l  frameCount,d0
        moveq   #8,d1
        bsr     AppendHex
        moveq   #ROW_FRAMES,d1
        bsr     DrawValue
        lea     lineBuffer,a0
        move.l  tickCount,d0
        moveq   #8,d1
        bsr     AppendHex
        moveq   #ROW_TICKS,d1
        bra     DrawValue

| lineBuffer at the value column of row d1.
DrawValue:
        lea     lineBuffer,a0
        moveq   #VALUE_COLUMN,d0
        moveq   #TEXT_WHITE,d2
        bra     DrawText

| "20yy-mm-dd" and "hh:mm:ss UTC" from the BCD bytes, whose hexadecimal
| digits are the decimal ones.
DrawClock:
        lea     lineBuffer,a0
        move.b  #'2',(a0)+
        move.b  #'0',(a0)+
        lea     clockCopy,a2
        moveq   #'-',d3
        bsr.s   AppendBcdTriple
        moveq   #ROW_DATE,d1
        bsr     DrawValue
        lea     lineBuffer,a0
        moveq   #':',d3
        bsr.s   AppendBcdTriple
        lea     UtcSuffix,a1
        bsr     AppendText
        moveq   #ROW_TIME,d1
        bra     DrawValue

| Three BCD bytes from a2 (advanced) to a0, separated by d3.b.
AppendBcdTriple:
        moveq   #3 - 1,d4
1:      moveq   #0,d0
        move.b  (a2)+,d0
        moveq   #2,d1
        bsr     AppendHex
        move.b  d3,(a0)+
        dbra    d4,1b
        clr.b   -(a0)
        rts

DrawKey:
        lea     lineBuffer,a0
        move.b  #'$',(a0)+
        moveq   #0,d0
        move.b  lastKeyCopy,d0
        moveq   #2,d1
        bsr     AppendHex
        lea     KeyPressed,a1
        tst.b   lastKeyCopy
        bpl.s   1f
        lea     KeyReleased,a1
1:      bsr     AppendText
        moveq   #ROW_KEY,d1
        bra     DrawValue

DrawMouse:
        lea     lineBuffer,a0
        lea     MouseX,a1
        bsr     AppendText
        move.w  mouseCopy,d0
        moveq   #3,d1
        bsr     AppendDecimal
        lea     MouseY,a1
        bsr     AppendText
        move.w  mouseCopy + 2,d0
        moveq   #3,d1
        bsr     AppendDecimal
        lea     MouseNoButton,a1        | header bit 1: left, bit 0: right
        btst    #1,buttonsCopy + 1
        beq.s   1f
        lea     MouseLeft,a1
1:      bsr     AppendText
        lea     MouseNoButton,a1
        btst    #0,buttonsCopy + 1
        beq.s   2f
        lea     MouseRight,a1
2:      bsr     AppendText
        moveq   #ROW_MOUSE,d1
        bra     DrawValue

DrawJoystick:
        lea     lineBuffer,a0
        move.b  #'$',(a0)+
        move.w  joystickCopy,d0
        moveq   #2,d1
        bsr     AppendHex
        moveq   #ROW_JOYSTICK,d1
        bra     DrawValue

| ---------------------------------------------------------------------------
| Exceptions: vector n enters stub n, whose return address tells n. The
| report is drawn once; a fault while reporting stops the machine at once.

ExceptionStubs:
        .rept   256
        bsr.w   ExceptionReport
        .endr

ExceptionReport:
        move.w  #0x2700,sr
        tst.b   inError
        bne.s   Halt
        st      inError
        move.l  (sp)+,d0
        subi.l  #ExceptionStubs + 4,d0
        lsr.l   #2,d0
        move.w  d0,exceptionVector
        cmpi.w  #3,d0
        bhi.s   1f
        move.l  2(sp),exceptionAddress  | bus and address errors: access word, address,
        move.w  8(sp),exceptionSr       | instruction, status register, program counter
        move.l  10(sp),exceptionPc
        bra.s   2f
1:      move.w  (sp),exceptionSr
        move.l  2(sp),exceptionPc
2:      lea     STACK_TOP,sp
        bsr.s   ShowError
Halt:   stop    #0x2700
        bra.s   Halt

ShowError:
        clr.b   MFP_TBCR.w              | no raster bars over the report
        lea     SystemPalette,a0
        bsr     SetPalette
        move.w  #ERROR_BACKGROUND,PALETTE.w
        move.b  #ScreenMemory >> 16,SCREEN_BASE_HIGH.w
        move.b  #(ScreenMemory >> 8) & 0xFF,SCREEN_BASE_MID.w
        bsr     ClearScreen

        lea     ErrorTitle,a0
        moveq   #LABEL_COLUMN,d0
        moveq   #2,d1
        moveq   #TEXT_WHITE,d2
        bsr     DrawText

        lea     lineBuffer,a0           | "Exception nn: name"
        lea     ErrorException,a1
        bsr     AppendText
        moveq   #0,d0
        move.w  exceptionVector,d0
        moveq   #3,d1
        bsr     AppendDecimal
        move.b  #' ',(a0)+
        move.w  exceptionVector,d0
        bsr     ExceptionName
        bsr     AppendText
        lea     lineBuffer,a0
        moveq   #LABEL_COLUMN,d0
        moveq   #4,d1
        moveq   #TEXT_WHITE,d2
        bsr     DrawText

        lea     lineBuffer,a0
        lea     ErrorPc,a1
        bsr     AppendText
        move.l  exceptionPc,d0
        moveq   #6,d1
        bsr     AppendHex
        lea     ErrorSr,a1
        bsr     AppendText
        move.w  exceptionSr,d0
        moveq   #4,d1
        bsr     AppendHex
        lea     lineBuffer,a0
        moveq   #LABEL_COLUMN,d0
        moveq   #6,d1
        moveq   #TEXT_WHITE,d2
        bsr     DrawText

        cmpi.w  #3,exceptionVector
        bhi.s   1f
        lea     lineBuffer,a0
        lea     ErrorAddress,a1
        bsr     AppendText
        move.l  exceptionAddress,d0
        moveq   #6,d1
        bsr     AppendHex
        lea     lineBuffer,a0
        moveq   #LABEL_COLUMN,d0
        moveq   #7,d1
        moveq   #TEXT_WHITE,d2
        bsr     DrawText

1:      lea     ErrorHalted,a0
        moveq   #LABEL_COLUMN,d0
        moveq   #10,d1
        moveq   #TEXT_WHITE,d2
        bra     DrawText

| d0.w: vector number; a1: its name.
ExceptionName:
        cmpi.w  #11,d0
        bhi.s   1f
        subq.w  #2,d0
        add.w   d0,d0
        move.w  NameOffsets(pc,d0.w),d0
        lea     TextBase,a1
        adda.w  d0,a1
        rts
1:      lea     NameSpurious,a1
        cmpi.w  #24,d0
        beq.s   9f
        lea     NameInterrupt,a1
        cmpi.w  #31,d0
        bls.s   9f
        lea     NameTrap,a1
        cmpi.w  #47,d0
        bls.s   9f
        lea     NameMfp,a1
        cmpi.w  #0x40,d0
        blo.s   2f
        cmpi.w  #0x4F,d0
        bls.s   9f
2:      lea     NameUnknown,a1
9:      rts

NameOffsets:
        .word   NameBusError - TextBase, NameAddressError - TextBase
        .word   NameIllegal - TextBase, NameZeroDivide - TextBase
        .word   NameChk - TextBase, NameTrapv - TextBase
        .word   NamePrivilege - TextBase, NameTrace - TextBase
        .word   NameLineA - TextBase, NameLineF - TextBase

| ---------------------------------------------------------------------------
| Constant data

        .section .rodata

SystemPalette:
        .word   BACKGROUND, 0x777, 0x760, 0x555, 0x067, 0x700, 0x070, 0x007
        .word   0x770, 0x707, 0x077, 0x333, 0x444, 0x222, 0x111, 0x666

| Lines per frame each bar moves.
BarSpeeds:
        .word   1, 2, 3

| One gradient of BAR_HEIGHT colours per bar, dark to bright to dark.
        .macro  BAR red, green, blue
        .irp    level, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1
        .word   (\red * \level << 8) + (\green * \level << 4) + \blue * \level
        .endr
        .endm
BarColours:
        BAR     1, 0, 0
        BAR     0, 1, 0
        BAR     1, 1, 0

| Fixed texts: column, row, colour, offset from TextBase; column -1 ends.
StaticTexts:
        .word   LABEL_COLUMN, ROW_TITLE, TEXT_YELLOW, TitleText - TextBase
        .word   LABEL_COLUMN, ROW_TITLE + 1, TEXT_GREY, SubtitleText - TextBase
        .word   LABEL_COLUMN, ROW_DATE, TEXT_CYAN, LabelDate - TextBase
        .word   LABEL_COLUMN, ROW_TIME, TEXT_CYAN, LabelTime - TextBase
        .word   VALUE_COLUMN, ROW_TIME, TEXT_WHITE, NoClock - TextBase
        .word   LABEL_COLUMN, ROW_KEY, TEXT_CYAN, LabelKey - TextBase
        .word   VALUE_COLUMN, ROW_KEY, TEXT_WHITE, NoKey - TextBase
        .word   LABEL_COLUMN, ROW_MOUSE, TEXT_CYAN, LabelMouse - TextBase
        .word   LABEL_COLUMN, ROW_JOYSTICK, TEXT_CYAN, LabelJoystick - TextBase
        .word   LABEL_COLUMN, ROW_FRAMES, TEXT_CYAN, LabelFrames - TextBase
        .word   LABEL_COLUMN, ROW_TICKS, TEXT_CYAN, LabelTicks - TextBase
        .word   LABEL_COLUMN, ROW_DISK, TEXT_CYAN, LabelDisk - TextBase
        .word   LABEL_COLUMN, ROW_NOTE, TEXT_GREY, Note1 - TextBase
        .word   LABEL_COLUMN, ROW_NOTE + 1, TEXT_GREY, Note2 - TextBase
        .word   -1

TextBase:
TitleText:      .asciz  "Tavro"
SubtitleText:   .asciz  "Built-in boot ROM"
VersionPrefix:  .asciz  "version "
VersionText:    ROM_VERSION_TEXT
LabelDate:      .asciz  "Date"
LabelTime:      .asciz  "Time"
LabelKey:       .asciz  "Key"
LabelMouse:     .asciz  "Mouse"
LabelJoystick:  .asciz  "Joystick"
LabelFrames:    .asciz  "Frames"
LabelTicks:     .asciz  "Ticks"
LabelDisk:      .asciz  "Disk"
| The disk line's texts, all as long, each replacing the one before.
DiskReading:    .asciz  "reading drive A     "
DiskNotBootable: .asciz "no bootable disk    "
DiskMissing:    .asciz  "no disk in drive A  "
DiskBooting:    .asciz  "running boot sector "
DiskBooted:     .asciz  "boot sector returned"
NoClock:        .asciz  "--:--:--"
NoKey:          .asciz  "none"
KeyPressed:     .asciz  " pressed "
KeyReleased:    .asciz  " released"
UtcSuffix:      .asciz  " UTC"
MouseX:         .asciz  "x "
MouseY:         .asciz  "  y "
MouseLeft:      .asciz  "  left"
MouseRight:     .asciz  "  right"
MouseNoButton:  .asciz  "      "
Note1:          .asciz  "No operating system is configured:"
Note2:          .asciz  "choose a TOS image in the options."
ErrorTitle:     .asciz  "System error"
ErrorException: .asciz  "Exception "
ErrorPc:        .asciz  "PC $"
ErrorSr:        .asciz  "  SR $"
ErrorAddress:   .asciz  "Access address $"
ErrorHalted:    .asciz  "The machine is halted. Reset it."
NameBusError:   .asciz  "bus error"
NameAddressError: .asciz "address error"
NameIllegal:    .asciz  "illegal instruction"
NameZeroDivide: .asciz  "division by zero"
NameChk:        .asciz  "CHK"
NameTrapv:      .asciz  "TRAPV"
NamePrivilege:  .asciz  "privilege violation"
NameTrace:      .asciz  "trace"
NameLineA:      .asciz  "line A"
NameLineF:      .asciz  "line F"
NameSpurious:   .asciz  "spurious interrupt"
NameInterrupt:  .asciz  "interrupt"
NameTrap:       .asciz  "TRAP"
NameMfp:        .asciz  "MFP interrupt"
NameUnknown:    .asciz  "unexpected"
        .even

| ---------------------------------------------------------------------------
| Variables (low RAM, cleared at boot)

        .section .bss
        .globl  bootStatus, exceptionVector, exceptionSr, exceptionPc, exceptionAddress
        .globl  frameCount, tickCount, lastKey, keyCount, mouseX, mouseY, mouseButtons
        .globl  joystickState, clockBcd, clockValid, floppyState, bootSectorRuns

bootStatus:     .space  4       | init stage 1-4, then BootReady
frameCount:     .space  4       | VBL interrupts
tickCount:      .space  4       | Timer C interrupts (200 Hz)
exceptionPc:    .space  4
exceptionAddress: .space 4
exceptionVector: .space 2       | 0 while no exception happened
exceptionSr:    .space  2
mouseX:         .space  2       | must precede mouseY (read as one long)
mouseY:         .space  2
mouseButtons:   .space  2       | bit 1 left, bit 0 right
keyCount:       .space  2       | key bytes received
bootSectorRuns: .space  2       | boot sectors run and returned
clockCountdown: .space  2       | ticks until the next clock request
packetLeft:     .space  2       | bytes still expected of the current packet
packetFill:     .space  2
barPhase:       .space  2 * BAR_COUNT
shownKeyCount:  .space  2       | 0: "none" stays until the first key
shownButtons:   .space  2
shownJoystick:  .space  2
shownMouse:     .space  4
shownFrame:     .space  4
floppyDeadline: .space  4       | frame by which the running floppy command must end
rasterNext:     .space  4       | Timer B's next record
mouseCopy:      .space  4       | values being drawn, copied from the ones above
buttonsCopy:    .space  2
joystickCopy:   .space  2
keyCountCopy:   .space  2
shownClock:     .space  6
clockCopy:      .space  6
clockBcd:       .space  6       | year, month, day, hour, minute, second (BCD)
joystickState:  .space  2       | joystick 0, joystick 1
packetBuffer:   .space  8
packetHeader:   .space  1
lastKey:        .space  1       | make code, or break code with bit 7
clockValid:     .space  1
clockRequest:   .space  1
ikbdResetPending: .space 1
inError:        .space  1
fdcDone:        .space  1       | set by the floppy controller's interrupt
floppyState:    .space  1       | FLOPPY_RESTORE, FLOPPY_READ, FLOPPY_DONE
lastKeyCopy:    .space  1
        .even
lineBuffer:     .space  42

| Raster tables.
        .section .tables,"aw",%nobits
lineColours:    .space  2 * (DISPLAY_LINES + 1)
rasterRecords:  .space  4 * (DISPLAY_LINES + 2)
