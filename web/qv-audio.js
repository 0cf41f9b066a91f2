// The audio worklet: plays the kit's interleaved 16-bit stereo frames as they arrive from
// the page, silence when none are there, and reports the level of what it played.
'use strict';

class QvPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];   // Int16Array chunks
    this.offset = 0;   // frames of queue[0] already played
    this.queued = 0;   // frames waiting
    this.started = false;
    this.frames = 0;
    this.underruns = 0;
    this.blockPeak = 0;
    this.blockSquares = 0;
    this.blockFrames = 0;
    this.port.onmessage = (e) => {
      if (e.data && e.data.reset) { this.queue = []; this.offset = 0; this.queued = 0; this.started = false; return; }
      this.queue.push(e.data);
      this.queued += e.data.length / 2;
      this.started = true;
      // More than half a second behind (the tab was in the background): drop the oldest.
      while (this.queued > sampleRate / 2 && this.queue.length > 1) {
        this.queued -= this.queue[0].length / 2 - this.offset;
        this.queue.shift();
        this.offset = 0;
      }
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    const n = left.length;
    let short = false;
    for (let i = 0; i < n; i++) {
      const chunk = this.queue[0];
      if (!chunk) { left[i] = right[i] = 0; short = true; continue; }
      const l = chunk[2 * this.offset] / 32768, r = chunk[2 * this.offset + 1] / 32768;
      left[i] = l; right[i] = r;
      const a = Math.max(Math.abs(l), Math.abs(r));
      if (a > this.blockPeak) this.blockPeak = a;
      this.blockSquares += (l * l + r * r) / 2;
      if (++this.offset * 2 >= chunk.length) { this.queue.shift(); this.offset = 0; }
      this.queued--;
    }
    if (short && this.started) this.underruns++;
    this.frames += n;
    this.blockFrames += n;
    if (this.blockFrames >= sampleRate / 4) {
      this.port.postMessage({ peak: this.blockPeak, rms: Math.sqrt(this.blockSquares / this.blockFrames),
                              frames: this.frames, underruns: this.underruns });
      this.blockPeak = 0; this.blockSquares = 0; this.blockFrames = 0;
    }
    return true;
  }
}

registerProcessor('qv-player', QvPlayer);
