// The frame renderer: at the end of each frame it replays the video event log
// while it draws the frame's screen memory, so every palette, resolution,
// border, line-offset, video-counter and screen-memory change shows from the
// cycle it happened. 300 lines of 800 RGB565 pixels.
#pragma once

#include <cstdint>

#include "records/machine.h"

constexpr int32_t PictureWidth = 800;  // host pixels per ST line
constexpr int32_t PictureLines = 300;  // ST lines
constexpr int32_t ScreenRows = 600;    // two rows per ST line

// Host RGB565 of every ST colour word, indexed by the word as it lies in
// memory read as a little-endian host word (the register value byte-swapped).
extern uint16_t StColourTable[65536];  // constant table, built once at power-on
// Bit-plane expansion by byte: one nibble per pixel, two bits per pixel, and
// the second shifted left by one.
extern uint32_t PlaneExpandTables[3][256];  // constant table, built once at power-on
void BuildColourTables();

// Cycle of the picture's first line (frame line 21) and the cycles hidden at
// each end of a line.
constexpr int32_t PictureStartCycle = 10752;
constexpr int32_t HiddenCycles = 56;
constexpr int32_t VisiblePositions = 400;
// The monochrome monitor's picture.
constexpr int32_t MonoWidth = 640;
constexpr int32_t MonoLines = 400;

// Takes that copy at machine.videoCounterBase and points the screen write window
// there: at each frame start, and after a snapshot has replaced the machine
// between frames.
void TakeScreenCopy();

// Draws the frame: ST line n at pixels + 2 * frameStep * n bytes (and, by line
// mode, the row after it). A monochrome frame fills the 600 rows of the
// 800 x 600 picture instead, row r at pixels + frameStep * r bytes. screenCopy is the frame's 64 KB
// copy of screen memory in the memory's word layout; screen writes of the log land in it.
// reuseLines: the buffer holds what the last call drew into it, untouched since; lines
// that would draw the same again are left as they are. texture: the picture
// goes to the one-row-per-line texture, so no line fills a second row.
void RenderFrame(uint16_t* pixels, uint16_t* screenCopy, int32_t frameStep, bool reuseLines = false,
                 bool texture = false);
// At every frame end, drawn or not: the frame's palette, resolution, pixel
// offset and line width records become the state the next frame starts
// from. Drawing is the host's choice (fast-forward skips pictures); the
// machine goes on the same either way.
void RendererFinishFrame();
// Lines first to first + count - 1 were drawn over after RenderFrame: the next
// frame draws them again.
void RendererForgetLines(int32_t first, int32_t count);

// Machine reset: resolution, line offset and pixel offset 0.
void RendererReset();
// The current resolution alone back to low, inside the chips' reset.
void RendererResetResolution();
// Start of program: colour tables built, palette black, resolution and line
// offset 0, cache empty.
void RendererPowerOn();
// The state the "SHFT" chunk carries: palette, resolution, STE line offset
// and pixel offset.
void RendererSaveState(uint32_t palette[16], uint32_t* resolution, int32_t* lineOffset,
                       uint32_t* fineScroll);
void RendererLoadState(const uint32_t palette[16], uint32_t resolution, int32_t lineOffset,
                       uint32_t fineScroll);
