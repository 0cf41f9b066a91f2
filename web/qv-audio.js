// The audio worklet: plays the kit's interleaved 16-bit stereo frames as they arrive from
// the page, silence when none are there, and reports the level of what it played, with
// where in the kit's stream (frames since the kit opened its output) that was. It starts, and
// after running dry goes on, once a tenth of a second is queued: a context that
// starts by rendering ahead (a device buffer filled at once) would otherwise leave the
// stream with no margin, and every late wake-up of the page would be another gap.
'use strict';

class QvPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];   // { at: stream frame of data[0], data: Int16Array }
    this.offset = 0;   // frames of queue[0] already played
    this.queued = 0;   // frames waiting
    this.started = false;
    this.waiting = true;  // starting, or ran dry: silence until the margin is queued
    this.margin = Math.round(sampleRate / 10);
    this.frames = 0;
    this.underruns = 0;
    this.startBlock();
    this.port.onmessage = (e) => {
      if (e.data.reset) {
        this.queue = []; this.offset = 0; this.queued = 0; this.started = false; this.waiting = true;
        this.startBlock();
        return;
      }
      this.queue.push(e.data);
      this.queued += e.data.data.length / 2;
      this.started = true;
      // More than half a second behind (the tab was in the background): drop the oldest.
      while (this.queued > sampleRate / 2 && this.queue.length > 1) {
        this.queued -= this.queue[0].data.length / 2 - this.offset;
        this.queue.shift();
        this.offset = 0;
      }
    };
  }

  startBlock() {
    this.block = { peak: 0, squares: 0, frames: 0, played: 0, from: -1, to: -1 };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    const n = left.length;
    let b = this.block;
    let short = false;
    if (this.waiting && this.queued >= this.margin) this.waiting = false;
    for (let i = 0; i < n; i++) {
      const chunk = this.waiting ? null : this.queue[0];
      if (!chunk) {
        left[i] = right[i] = 0;
        if (!this.waiting) short = true;
        continue;
      }
      // A block's level is of frames that follow each other in the stream.
      if (b.to >= 0 && chunk.at + this.offset !== b.to) { this.report(); b = this.block; }
      const d = chunk.data, at = 2 * this.offset;
      const l = d[at] / 32768, r = d[at + 1] / 32768;
      left[i] = l; right[i] = r;
      const a = Math.max(Math.abs(l), Math.abs(r));
      if (a > b.peak) b.peak = a;
      b.squares += (l * l + r * r) / 2;
      if (b.from < 0) b.from = chunk.at + this.offset;
      b.to = chunk.at + this.offset + 1;
      b.played++;
      if (++this.offset * 2 >= d.length) { this.queue.shift(); this.offset = 0; }
      this.queued--;
    }
    if (short && this.started) {
      this.underruns++;
      this.waiting = true;
    }
    this.frames += n;
    this.block.frames += n;
    if (this.block.frames >= sampleRate / 4) this.report();
    return true;
  }

  // The level of the frames played (the silence of a gap left out), and their place.
  report() {
    const b = this.block;
    this.port.postMessage({ peak: b.peak, rms: b.played ? Math.sqrt(b.squares / b.played) : 0, from: b.from, to: b.to,
                            frames: this.frames, underruns: this.underruns });
    this.startBlock();
  }
}

registerProcessor('qv-player', QvPlayer);
