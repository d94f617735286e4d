// The page's sound player, run in the browser's audio thread: plays the
// blocks the page sends (mono, 44,100 Hz, -1..1) in order, silence when it
// has none, and tells the page how many samples it has played.
'use strict';

class TavroSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.offset = 0;  // into the first block
    this.played = 0;
    this.generation = 0;  // raised by each clear, so old counts are not mixed in
    this.sinceReport = 0;
    this.port.onmessage = (event) => {
      const m = event.data;
      if (m.clear !== undefined) {
        this.blocks = [];
        this.offset = 0;
        this.played = 0;
        this.generation = m.clear;
      } else {
        this.blocks.push(m.samples);
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let at = 0;
    while (at < out.length && this.blocks.length) {
      const block = this.blocks[0];
      const n = Math.min(out.length - at, block.length - this.offset);
      out.set(block.subarray(this.offset, this.offset + n), at);
      at += n;
      this.offset += n;
      this.played += n;
      if (this.offset >= block.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    out.fill(0, at);
    // About every 12 ms: often enough for the page's pacing.
    if (++this.sinceReport >= 4) {
      this.sinceReport = 0;
      this.port.postMessage({ generation: this.generation, played: this.played });
    }
    return true;
  }
}

registerProcessor('tavro-sound', TavroSound);
