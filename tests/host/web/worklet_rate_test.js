// The page's audio worklet (web/qv-audio.js) on simulated time, in Node: the page posts the
// kit's frames at its own clock's pace in bursts of its wake-ups, the context plays at its
// device's, 0.5 % fast or slow. The queue stays near where it settled, the correction stays
// within 0.5 % and moves smoothly, and once started nothing runs dry.
'use strict';
const path = require('path');

let Player = null;
global.sampleRate = 44100;
global.AudioWorkletProcessor = class {
  constructor() { this.port = { postMessage: (m) => { this.reports.push(m); }, onmessage: null }; this.reports = []; }
};
global.registerProcessor = (name, cls) => { Player = cls; };
require(path.join(__dirname, '../../../web/qv-audio.js'));

function Run(deviceError, wakeMs, seconds) {
  const p = new Player();
  const quantum = 128;
  let deviceT = 0;  // seconds of the device's clock: a quantum each process()
  let pageNext = 0, mixed = 0, phase = 0;
  const out = [new Float32Array(quantum), new Float32Array(quantum)];
  let lowestQueue = Infinity, highestQueue = 0, biggestStep = 0, last = 0, silentAfterStart = 0;
  let seed = 5;
  const random = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  while (deviceT < seconds) {
    // The page's time runs 1 + deviceError times slower than the device's: the device is fast.
    const pageT = deviceT / (1 + deviceError);
    if (pageT >= pageNext) {
      // The kit mixes up to its lead (160 ms) ahead of the page's clock, in one post.
      const upTo = Math.floor((pageT + 0.16) * sampleRate);
      if (upTo > mixed) {
        const data = new Int16Array((upTo - mixed) * 2);
        for (let i = 0; i < data.length; i += 2, phase++) data[i] = data[i + 1] = 2000 + (phase % 50) * 100;
        p.port.onmessage({ data: { at: mixed, data } });
        mixed = upTo;
      }
      pageNext = pageT + (wakeMs * (0.8 + 0.4 * random())) / 1000;
    }
    p.process([], [out]);
    deviceT += quantum / sampleRate;
    if (deviceT > 10) {
      lowestQueue = Math.min(lowestQueue, p.queued);
      highestQueue = Math.max(highestQueue, p.queued);
      biggestStep = Math.max(biggestStep, Math.abs(p.correction - last));
      for (const v of out[0]) if (v === 0) silentAfterStart++;
    }
    last = p.correction;
  }
  return { p, lowestQueue, highestQueue, biggestStep, silentAfterStart };
}

let failed = 0, passed = 0;
function Check(name, ok, what) {
  if (ok) { passed++; return; }
  failed++;
  console.log(`FAILED ${name}: ${what}`);
}

for (const [name, error, wake] of [['on_time', 0, 14], ['fast_idle', 0.005, 80], ['slow_idle', -0.005, 80],
                                   ['fast_busy', 0.005, 14], ['slow_busy', -0.005, 14]]) {
  const r = Run(error, wake, 300);
  const ms = (frames) => (1000 * frames / sampleRate).toFixed(1) + ' ms';
  Check(name + '.NothingRunsDry', r.p.underruns === 0 && r.silentAfterStart === 0,
        `${r.p.underruns} underruns, ${r.silentAfterStart} silent frames`);
  Check(name + '.TheQueueStaysWhereItSettled', r.highestQueue - r.lowestQueue < (wake / 1000 + 0.03) * sampleRate,
        `queue from ${ms(r.lowestQueue)} to ${ms(r.highestQueue)}`);
  Check(name + '.TheCorrectionFollowsTheDeviceWithinItsLimit',
        Math.abs(r.p.correction + error) < 0.0015 && r.p.lowest >= -0.005 && r.p.highest <= 0.005,
        `correction ${(100 * r.p.correction).toFixed(3)} %, range ${r.p.lowest} to ${r.p.highest}`);
  Check(name + '.TheCorrectionMovesSmoothly', r.biggestStep < 0.0001, `a step of ${r.biggestStep}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
