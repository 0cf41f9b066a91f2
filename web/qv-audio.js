// The audio worklet: plays the kit's interleaved 16-bit stereo frames as they arrive from
// the page, silence when none are there, and reports the level of the kit's frames it played,
// with where in the kit's stream (frames since the kit opened its output) they were. It starts, and
// after running dry goes on, once a tenth of a second is queued: a context that
// starts by rendering ahead (a device buffer filled at once) would otherwise leave the
// stream with no margin, and every late wake-up of the page would be another gap.
//
// The context's clock is not the page's: the kit mixes by the page's clock, the context plays
// by its device's, and the queue would slowly fill or drain. So the frames are read at a rate
// a little off one (at most 0.5 %, cubic interpolation between frames) that holds the queue,
// averaged over a second, where it stood two seconds after the stream started: a correction
// proportional to the queue's error and to its integral, smoothed so that the pitch moves by
// a few cents over seconds.
'use strict';

const kMaxCorrection = 0.005;
const kProportional = 1.0;  // per second of queue error
const kIntegral = 0.25;     // per second of queue error and second
const kSmoothingS = 0.5;    // of the correction
const kAverageS = 1.0;      // of the queue's level
const kSettleS = 2.0;       // after a start, the level it holds is taken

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
    this.pos = 0;            // between the frame at the queue's head and the next, 0..1
    this.hist = [0, 0, 0, 0, 0, 0];  // the three frames before the head (l, r), for the interpolation
    this.correction = 0;     // read 1 + correction frames for each frame played
    this.integral = 0;
    this.level = -1;         // the queue's level, averaged (frames); -1 before the first
    this.target = -1;        // the level held; -1 while it settles
    this.since = 0;          // frames played since the stream (re)started
    this.lowest = 0; this.highest = 0;
    this.startBlock();
    this.port.onmessage = (e) => {
      if (e.data.reset) {
        this.queue = []; this.offset = 0; this.queued = 0; this.started = false; this.waiting = true;
        this.restart();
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

  // A new stream, or one that ran dry: its level is taken anew; the device's rate error,
  // learnt in the integral, stays.
  restart() {
    this.pos = 0; this.hist.fill(0); this.level = -1; this.target = -1; this.since = 0;
  }

  // The frame k places after the queue's head (k >= 0), or null past its end.
  peek(k) {
    let o = this.offset + k;
    for (const c of this.queue) {
      const n = c.data.length / 2;
      if (o < n) return c.data.subarray(2 * o, 2 * o + 2);
      o -= n;
    }
    return null;
  }

  // Moves the head on by one frame, keeping the frames behind it for the interpolation. The
  // frames passed are what a block's level is of: the kit's own frames, in stream order.
  advance() {
    const d = this.queue[0].data, at = 2 * this.offset;
    const frame = this.queue[0].at + this.offset;
    if (this.block.to >= 0 && frame !== this.block.to) this.report();
    const b = this.block, l = d[at] / 32768, r = d[at + 1] / 32768;
    const a = Math.max(Math.abs(l), Math.abs(r));
    if (a > b.peak) b.peak = a;
    b.squares += (l * l + r * r) / 2;
    if (b.from < 0) b.from = frame;
    b.to = frame + 1;
    b.played++;
    const h = this.hist;
    h[0] = h[2]; h[1] = h[3]; h[2] = h[4]; h[3] = h[5];
    h[4] = d[at]; h[5] = d[at + 1];
    if (++this.offset * 2 >= d.length) { this.queue.shift(); this.offset = 0; }
    this.queued--;
  }

  // Once a block of frames: the correction that holds the queue's averaged level.
  follow(n) {
    const dt = n / sampleRate;
    const fill = this.queued - this.pos;
    this.level = this.level < 0 ? fill : this.level + (fill - this.level) * Math.min(1, dt / kAverageS);
    this.since += n;
    if (this.target < 0) {
      if (this.since >= kSettleS * sampleRate) this.target = this.level;
      return;
    }
    const error = (this.level - this.target) / sampleRate;
    const p = kProportional * error;
    const unclamped = p + kIntegral * this.integral;
    if (!((unclamped >= kMaxCorrection && error > 0) || (unclamped <= -kMaxCorrection && error < 0)))
      this.integral += error * dt;
    this.integral = Math.max(-kMaxCorrection / kIntegral, Math.min(kMaxCorrection / kIntegral, this.integral));
    const wanted = Math.max(-kMaxCorrection, Math.min(kMaxCorrection, p + kIntegral * this.integral));
    this.correction += (wanted - this.correction) * Math.min(1, dt / kSmoothingS);
    this.lowest = Math.min(this.lowest, this.correction);
    this.highest = Math.max(this.highest, this.correction);
  }

  startBlock() {
    this.block = { peak: 0, squares: 0, frames: 0, played: 0, from: -1, to: -1 };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    const n = left.length;
    let short = false;
    if (this.waiting && this.queued >= this.margin) this.waiting = false;
    const step = 1 + this.correction;
    for (let i = 0; i < n; i++) {
      // Frames at the head and the two after it, with the one before: a cubic between the
      // head and the next, at pos.
      // Most often all three are in the chunk at the head: read there, without a view of each.
      const head = this.waiting ? null : this.queue[0];
      let l1, r1, l2, r2, l3, r3;
      if (head && 2 * (this.offset + 3) <= head.data.length) {
        const d = head.data, o = 2 * this.offset;
        l1 = d[o]; r1 = d[o + 1]; l2 = d[o + 2]; r2 = d[o + 3]; l3 = d[o + 4]; r3 = d[o + 5];
      } else {
        const f1 = this.waiting ? null : this.peek(0), f2 = f1 && this.peek(1), f3 = f2 && this.peek(2);
        if (!f3) {
          left[i] = right[i] = 0;
          if (!this.waiting) short = true;
          continue;
        }
        l1 = f1[0]; r1 = f1[1]; l2 = f2[0]; r2 = f2[1]; l3 = f3[0]; r3 = f3[1];
      }
      const t = this.pos, h = this.hist;
      left[i] = Cubic(h[4], l1, l2, l3, t) / 32768;
      right[i] = Cubic(h[5], r1, r2, r3, t) / 32768;
      this.pos += step;
      while (this.pos >= 1 && this.queued > 0) { this.pos -= 1; this.advance(); }
    }
    if (short && this.started) {
      this.underruns++;
      this.waiting = true;
      this.restart();
    }
    if (!this.waiting) this.follow(n);
    this.frames += n;
    this.block.frames += n;
    if (this.block.frames >= sampleRate / 4) this.report();
    return true;
  }

  // The level of the kit's frames played (the silence of a gap left out), and their place.
  report() {
    const b = this.block;
    this.port.postMessage({ peak: b.peak, rms: b.played ? Math.sqrt(b.squares / b.played) : 0, from: b.from, to: b.to,
                            frames: this.frames, underruns: this.underruns, correction: this.correction,
                            lowestCorrection: this.lowest, highestCorrection: this.highest });
    this.startBlock();
  }
}

// Catmull-Rom between p1 (t = 0) and p2 (t = 1), with p0 before and p3 after.
function Cubic(p0, p1, p2, p3, t) {
  return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

registerProcessor('qv-player', QvPlayer);
