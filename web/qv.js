// The page around the programs: canvas, keyboard, sound, files, and the state a test or a
// link can read (window.qv). The programs themselves run in the module (qvweb.js), whose
// web host calls the functions of `page` below.
'use strict';

(function () {
  var params = new URLSearchParams(location.search);
  // The address's settings, as the environment variables of the other hosts.
  var SETTINGS = { rtc: 'QV_RTC', heap: 'QV_HEAP_BYTES', cpu: 'QV_CPU', cards: 'QV_SOUND_CARDS',
                   cardmem: 'QV_CARD_MEMORY', diskfree: 'QV_DISK_FREE' };
  // The two files the programs write, kept in the browser between visits.
  var KEPT = ['qv-02.cfg', 'SOUND.CFG'];
  var ISSUE = '/issue/';

  var canvas = document.getElementById('screen');
  var ctx = canvas.getContext('2d', { alpha: false });
  var bar = { again: document.getElementById('again'), magazine: document.getElementById('magazine'),
              setup: document.getElementById('setup'), full: document.getElementById('full'),
              message: document.getElementById('message') };

  var qv = window.qv = { state: 'loading', status: null, program: null, runs: 0,
                         audio: { rate: 0, state: 'closed', peak: 0, rms: 0, frames: 0, underruns: 0, blocks: 0, levels: [] } };
  var mod = null;
  var script = (params.get('keys') || '').replace(/\s+/g, ' ');

  function message(text) { bar.message.textContent = text; }

  // --- the picture: the canvas holds the exact frame; CSS pixels are chosen so that the
  // picture is 4:3 and as tall as a whole multiple of its lines that fits (the window
  // host's rule), in device pixels.
  function layout() {
    var stage = document.getElementById('stage');
    var dpr = window.devicePixelRatio || 1;
    var ow = Math.floor(stage.clientWidth * dpr), oh = Math.floor(stage.clientHeight * dpr);
    var lines = canvas.height;
    var h = Math.min(oh, Math.floor((ow * 3 + 2) / 4));
    if (h >= lines) h -= h % lines;
    var w = Math.min(ow, Math.floor(h * 4 / 3));
    canvas.style.width = (w / dpr) + 'px';
    canvas.style.height = (h / dpr) + 'px';
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', function () {
    document.body.classList.toggle('full', !!document.fullscreenElement);
    layout();
  });
  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(function () {});
  }

  // --- sound: an AudioWorklet plays the kit's frames at the context's rate, which is the
  // kit's own mixing rate (the browser converts to the device). Making an AudioContext can
  // hold the page up for a moment while the browser reaches its audio service, so it is
  // made once the picture drawn before it is on the screen (or at once on a click or a
  // key); the kit's frames wait until it plays.
  var audio = { ctx: null, node: null, rate: 0, open: false, ready: false, making: false, held: [], heldFrames: 0, at: 0 };
  function audioOpen(rate) {
    qv.audio.rate = rate;
    audio.open = true;
    audio.held = []; audio.heldFrames = 0; audio.at = 0;
    if (audio.ctx && audio.rate === rate) {
      audioPost({ reset: true });
      if (audio.ctx.state === 'suspended') audio.ctx.resume();
      return;
    }
    if (audio.ctx) { audio.ctx.close(); audio.ctx = null; }
    audio.rate = rate; audio.ready = false; audio.node = null;
    if (!audio.making) {
      audio.making = true;
      requestAnimationFrame(function () { setTimeout(audioMake, 0); });
    }
  }
  function audioMake() {
    audio.making = false;
    if (audio.ctx || !audio.open) return;
    var c, rate = audio.rate, t0 = performance.now();
    try { c = new AudioContext({ sampleRate: rate, latencyHint: 'playback' }); } catch (e) { message('No sound: ' + e.message); return; }
    performance.measure('qv-audio-context', { start: t0 });
    audio.ctx = c;
    c.onstatechange = function () { if (audio.ctx === c) { qv.audio.state = c.state; audioFlush(); } };
    qv.audio.state = c.state;
    c.audioWorklet.addModule('qv-audio.js').then(function () {
      if (audio.ctx !== c) return;
      var node = new AudioWorkletNode(c, 'qv-player', { numberOfInputs: 0, outputChannelCount: [2] });
      node.port.onmessage = function (e) {
        var s = e.data, a = qv.audio;
        a.peak = s.peak; a.rms = s.rms; a.frames = s.frames; a.underruns = s.underruns; a.blocks++;
        // The last few seconds' levels, for a test.
        a.levels.push({ peak: s.peak, rms: s.rms, from: s.from, to: s.to });
        if (a.levels.length > 40) a.levels.shift();
      };
      node.connect(c.destination);
      audio.node = node; audio.ready = true;
      audioFlush();
    }).catch(function (e) { message('No sound: ' + e.message); });
  }
  function audioPost(data, transfer) { if (audio.node) audio.node.port.postMessage(data, transfer || []); }
  function audioWrite(frames) {
    if (!audio.open) return;
    audio.held.push({ at: audio.at, data: frames });
    audio.at += frames.length / 2;
    audio.heldFrames += frames.length / 2;
    // While it cannot play (the context is being made, or the browser waits for a click or
    // a key) the last quarter second waits.
    while (audio.heldFrames > audio.rate / 4 && audio.held.length > 1) audio.heldFrames -= audio.held.shift().data.length / 2;
    audioFlush();
  }
  function audioFlush() {
    if (!audio.ready || audio.ctx.state !== 'running') return;
    audio.held.forEach(function (chunk) { audioPost(chunk, [chunk.data.buffer]); });
    audio.held = []; audio.heldFrames = 0;
  }
  // Without sound the context stops (it costs the browser's audio threads nothing).
  function audioClose() {
    audio.open = false; audio.held = []; audio.heldFrames = 0;
    audioPost({ reset: true });
    if (audio.ctx && audio.ctx.state === 'running') audio.ctx.suspend();
    qv.audio.rate = 0;
  }
  function audioGesture() {
    if (!audio.open) return;
    if (!audio.ctx) audioMake();
    if (audio.ctx && audio.ctx.state === 'suspended') audio.ctx.resume();
  }

  // --- keys: every key goes to the program while the page has focus, except the
  // browser's own few (reload, new tab, address bar...) and the page's full-screen keys.
  var BROWSER_KEYS = /^[rtwnlq]$/i;
  var keys = [];
  function onKeyDown(e) {
    audioGesture();
    if (e.target && e.target.tagName === 'BUTTON' && (e.key === 'Enter' || e.key === ' ')) return;
    if ((e.key === 'Enter' && e.altKey) || e.key === 'F11') { e.preventDefault(); toggleFullScreen(); return; }
    if (e.metaKey || ((e.ctrlKey || e.altKey) && BROWSER_KEYS.test(e.key))) return;
    e.preventDefault();
    if (qv.state !== 'running' && qv.state !== 'waiting') return;
    keys.push({ key: e.key, ctrl: e.ctrlKey, alt: e.altKey, keypad: e.location === 3 });
    qv.state = 'running';  // the program has a key to take
    wakeSoon();
  }
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('pointerdown', audioGesture);

  // --- the wait: the program sleeps here until its deadline, a key, or a stop.
  var waker = null, timer = 0, wakeQueued = false;
  function wake() {
    wakeQueued = false;
    if (!waker) return;
    clearTimeout(timer);
    var w = waker; waker = null; w();
  }
  function wakeSoon() {
    if (waker && !wakeQueued) { wakeQueued = true; queueMicrotask(wake); }
  }

  var marked = { frame: false, waiting: false };
  var page = {
    stopRequested: false,
    wait: function (ms, wakeUp) {
      if (keys.length || page.stopRequested) { wakeUp(); return; }
      waker = wakeUp;
      timer = setTimeout(wake, Math.min(ms, 3600000));
    },
    takeKey: function () { return keys.shift() || null; },
    setState: function (s) {
      qv.state = s;
      // For a benchmark: when the program first waits for a key, its picture being painted.
      if (s === 'waiting' && !marked.waiting) {
        marked.waiting = true;
        requestAnimationFrame(function () { performance.mark('qv-first-wait'); });
      }
    },
    present: function (rgba, width, height) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width; canvas.height = height; layout();
      }
      ctx.putImageData(new ImageData(rgba, width, height), 0, 0);
      if (!marked.frame) { marked.frame = true; performance.mark('qv-first-frame'); }
    },
    audioOpen: audioOpen, audioWrite: audioWrite, audioClose: audioClose, message: message,
  };

  // --- files: the issue is packed in the module at /issue; the run counter and the sound
  // set-up are kept in IndexedDB (each file's bytes under its name), read while the module
  // loads and laid over the packed ones at start.
  var DB = 'quorvalen2', TABLE = 'kept';
  var store = new Promise(function (resolve) {
    var r;
    try { r = indexedDB.open(DB, 1); } catch (e) { resolve(null); return; }
    r.onupgradeneeded = function () { r.result.createObjectStore(TABLE); };
    r.onsuccess = function () { resolve(r.result); };
    r.onerror = r.onblocked = function () { resolve(null); };
  });
  var keptAtStart = store.then(function (db) {
    return new Promise(function (resolve) {
      var out = {};
      if (!db) { resolve(out); return; }
      var tx = db.transaction(TABLE, 'readonly'), files = tx.objectStore(TABLE);
      KEPT.forEach(function (name) {
        var get = files.get(name);
        get.onsuccess = function () { if (get.result instanceof Uint8Array) out[name] = get.result; };
      });
      tx.oncomplete = tx.onerror = tx.onabort = function () { resolve(out); };
    });
  });
  function keep(changed) {
    return store.then(function (db) {
      if (!db) return;
      return new Promise(function (resolve) {
        var tx = db.transaction(TABLE, 'readwrite'), files = tx.objectStore(TABLE);
        Object.keys(changed).forEach(function (name) { files.put(changed[name], name); });
        tx.oncomplete = resolve;
        tx.onerror = tx.onabort = function () { message('Saving failed: ' + (tx.error ? tx.error.message : 'IndexedDB')); resolve(); };
      });
    });
  }
  function read(path) { try { return mod.FS.readFile(path); } catch (e) { return null; } }
  function same(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }
  var kept = {};  // what the store holds
  var saving = Promise.resolve();
  // Copies what the program changed into the kept store; resolves when it is written.
  qv.flush = function () {
    saving = saving.then(function () {
      if (!mod) return;
      var changed = {}, any = false;
      KEPT.forEach(function (name) {
        var now = read(ISSUE + name);
        if (now && !same(now, kept[name])) { changed[name] = kept[name] = now; any = true; }
      });
      if (any) return keep(changed);
    });
    return saving;
  };
  setInterval(function () { if (qv.state === 'running' || qv.state === 'waiting') qv.flush(); }, 1000);
  document.addEventListener('visibilitychange', function () { if (document.hidden) qv.flush(); });

  // --- running the programs
  function settingsFor(withScript) {
    var lines = [];
    if (withScript && script) lines.push('QV_KEYS=' + script);
    Object.keys(SETTINGS).forEach(function (p) {
      var v = params.get(p);
      if (v !== null) lines.push(SETTINGS[p] + '=' + v.replace(/[\r\n]/g, ' '));
    });
    return lines.join('\n');
  }
  var pending = null;
  function run(program) {
    if (qv.state === 'running' || qv.state === 'waiting') {
      // Another program is to run: end this one through its normal exit path first.
      pending = program;
      page.stopRequested = true;
      wake();
      return;
    }
    page.stopRequested = false;
    keys = [];
    qv.program = program; qv.state = 'running'; qv.status = null; qv.runs++;
    bar.again.hidden = true;
    message('');
    var first = qv.runs === 1;
    canvas.focus();
    mod.ccall('qv_run', 'number', ['string', 'string'], [program, settingsFor(first)], { async: true })
      .then(function (status) { ended(status); }, function (e) { message('The program stopped: ' + e); ended(70); });
  }
  function ended(status) {
    qv.status = status; qv.state = 'ended';
    qv.flush();
    if (pending) { var p = pending; pending = null; run(p); return; }
    bar.again.hidden = false;
    bar.again.textContent = qv.program === 'setup' ? 'Back to the magazine' : 'Start again';
    if (!bar.message.textContent) message((qv.program === 'setup' ? 'Set-up' : 'The magazine') + ' ended' + (status ? ' with status ' + status : '') + '.');
  }
  bar.again.addEventListener('click', function () { run('qv-02'); });
  bar.magazine.addEventListener('click', function () { run('qv-02'); });
  bar.setup.addEventListener('click', function () { run('setup'); });
  bar.full.addEventListener('click', function () { toggleFullScreen(); canvas.focus(); });
  canvas.addEventListener('pointerdown', function () { canvas.focus(); });
  qv.start = run;
  // One of the issue's files as the programs see it (bytes), or null.
  qv.file = function (name) { return mod && /^[\w.-]+$/.test(name) ? read(ISSUE + name) : null; };

  window.qvStart = function () {
    layout();
    QvModule({
      qvPage: page,
      print: function (t) { console.log(t); },
      printErr: function (t) { console.warn(t); if (/^qv: /.test(t)) message(t.slice(4)); },
    }).then(function (m) {
      mod = m;
      performance.mark('qv-module');
      return keptAtStart;
    }).then(function (files) {
      KEPT.forEach(function (name) {
        if (files[name]) mod.FS.writeFile(ISSUE + name, files[name]);
        kept[name] = read(ISSUE + name);
      });
      run(params.get('program') === 'setup' ? 'setup' : 'qv-02');
    }).catch(function (e) { qv.state = 'ended'; qv.status = 70; message('The page could not start: ' + e); });
  };
})();
