// The page around the programs: the picture, keys (keyboard, on-screen keys, taps and swipes),
// sound, the issue's files, failures, and the state a test or a link can read (window.qv).
// The programs run in the module (qvweb.js), whose web host calls the functions of `page`.
'use strict';

(function () {
  var params = new URLSearchParams(location.search);
  // The address's settings, as the environment variables of the other hosts.
  var SETTINGS = { rtc: 'QV_RTC', heap: 'QV_HEAP_BYTES', cpu: 'QV_CPU', cards: 'QV_SOUND_CARDS',
                   cardmem: 'QV_CARD_MEMORY', diskfree: 'QV_DISK_FREE' };
  // The two files the programs write, kept in the browser between visits.
  var KEPT = ['qv-02.cfg', 'SOUND.CFG'];
  // The sound set-up the magazine starts with when neither the issue nor the browser has
  // one: a Sound Blaster at 220h, IRQ 7, DMA 1, 16 kHz.
  var DEFAULT_SOUND_CFG = new Uint8Array([1, 0, 0x20, 2, 7, 1, 0x80, 0x3E]);
  // The files the magazine opens before its first picture, fetched first, in this order: the
  // font, the run counter, the sound set-up, the song that starts, the start-up sample and the
  // song file that holds the intro picture. Every other file of the issue (the article file,
  // the other song) is fetched once these have come. A program that opens a file before it
  // has come waits for it (the web host asks fileState); the order only makes the intro quick.
  var FIRST = ['qv-02.002', 'qv-02.cfg', 'sound.cfg', 'qv-02.004', 'qv-02.006', 'qv-02.003'];
  var ISSUE = '/issue/';
  // The issue's description, where a link finds the way to its section (when the issue has one).
  var DESCRIPTION = 'qv-02.iss';

  var $ = function (id) { return document.getElementById(id); };
  var canvas = $('screen'), view = $('view'), picture = $('picture'), stage = $('stage');
  var ctx = canvas.getContext('2d', { alpha: false });
  // #view draws with WebGL where a graphics processor runs it (the window host's area
  // sampling in a shader), else with the 2D canvas (the frame enlarged on a stage and
  // filtered down): WebGL drawn in software costs ten times as much.
  var gl = params.get('draw') === '2d' ? null : makeGl(view);
  var vctx = gl ? null : view.getContext('2d', { alpha: false });
  var bar = { again: $('again'), magazine: $('magazine'), setup: $('setup'), full: $('full'),
              mute: $('mute'), volume: $('volume'), showtext: $('showtext'), message: $('message'),
              hint: $('hint') };
  var notice = $('notice'), keysPanel = $('keys'), typing = $('typing'), rows = $('rows');

  var qv = window.qv = {
    state: 'loading', status: null, error: null, program: null, runs: 0,
    // The audio context's state: "suspended" until the first key or tap, then "running".
    audio: 'suspended',
    // What the audio worklet played, for tests: its rate, levels and gaps.
    sound: { rate: 0, peak: 0, rms: 0, frames: 0, underruns: 0, blocks: 0, levels: [] },
    // The 25 visible text rows as UTF-8 (as the headless host's text: capture writes them).
    screenText: '',
    // Frames the program presented and pictures shown on the screen so far (for a benchmark).
    presented: 0, painted: 0,
    // How the picture is drawn: "webgl" (a graphics processor runs it) or "2d".
    drawing: gl ? 'webgl' : '2d',
  };
  var mod = null;
  var script = (params.get('keys') || '').replace(/\s+/g, ' ');

  function message(text) { bar.message.textContent = text; }
  // Calls fn once ms have passed since it was last poked (a poke in every frame of a glide
  // costs no timer of its own).
  function afterQuiet(fn, ms) {
    var timer = 0, last = 0;
    function check() {
      var left = last + ms - performance.now();
      if (left > 1) { timer = setTimeout(check, left); return; }
      timer = 0;
      fn();
    }
    return {
      poke: function () { last = performance.now(); if (!timer) timer = setTimeout(check, ms); },
      cancel: function () { clearTimeout(timer); timer = 0; },
    };
  }
  // What the page waits for (the first gesture for sound, a file that comes late).
  var hints = {};
  function hint(key, text) {
    if (text) hints[key] = text; else delete hints[key];
    bar.hint.textContent = Object.keys(hints).map(function (k) { return hints[k]; }).join(' ');
  }
  function kib(n) { return n < 10240 ? (n / 1024).toFixed(1) + ' KB' : Math.round(n / 1024) + ' KB'; }

  // --- failure: said on the page, and in qv.state and qv.error; nothing runs after it.
  function fail(text) {
    if (qv.state === 'failed') return;
    qv.state = 'failed';
    qv.error = text;
    notice.className = '';
    notice.textContent = text;
    notice.hidden = false;
    message(text);
    [bar.again, bar.magazine, bar.setup].forEach(function (b) { b.disabled = true; });
    page.stopRequested = true;
    wake();
  }
  function showLoading(text) {
    if (qv.state === 'failed') return;
    notice.className = 'loading';
    notice.textContent = text;
    notice.hidden = !text;
  }

  // --- the picture: #screen holds the exact frame; #view shows it by the window host's rule
  // in device pixels: the largest 4:3 area; along an axis whose scale is whole, nearest
  // neighbour; along another, the frame enlarged by the smallest whole multiple at or above
  // and filtered down from there. The area is trimmed to a width of a whole multiple of 80
  // (and a height of 60) when that keeps nine tenths of it, as the window opens at: each of
  // the 80 text columns is then the same number of device pixels wide, and every letter is
  // drawn alike.
  // The window host's scaling as area sampling (each device pixel the average of the frame's
  // area it covers: the limit of enlarging by a whole multiple and averaging down, and
  // nearest neighbour along an axis whose scale is whole), in a fragment shader.
  function makeGl(c) {
    var opts = { alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: false,
                 preserveDrawingBuffer: false, failIfMajorPerformanceCaveat: true };
    // Asked first on a canvas of its own: a canvas that once had WebGL can have no 2D context.
    var probe = document.createElement('canvas').getContext('webgl', opts), g = null;
    if (!probe) return null;
    var info = probe.getExtension('WEBGL_debug_renderer_info');
    var renderer = info ? String(probe.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    var lose = probe.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    if (/swiftshader|llvmpipe|softpipe|software|basic render/i.test(renderer)) return null;
    try { g = c.getContext('webgl', opts); } catch (e) { g = null; }
    if (!g) return null;
    var vs = 'attribute vec2 corner; void main() { gl_Position = vec4(corner, 0.0, 1.0); }';
    var fs = [
      'precision highp float;',
      'uniform sampler2D frame; uniform vec2 src; uniform vec2 dst; uniform float top;',
      'void main() {',
      '  vec2 p = vec2(floor(gl_FragCoord.x), top - floor(gl_FragCoord.y));',
      '  vec2 a = p * src / dst, b = (p + 1.0) * src / dst, i0 = floor(a);',
      '  vec3 sum = vec3(0.0);',
      '  for (int j = 0; j < 4; j++) {',
      '    float ty = i0.y + float(j);',
      '    float wy = min(b.y, ty + 1.0) - max(a.y, ty);',
      '    if (wy <= 0.0) continue;',
      '    for (int i = 0; i < 4; i++) {',
      '      float tx = i0.x + float(i);',
      '      float wx = min(b.x, tx + 1.0) - max(a.x, tx);',
      '      if (wx <= 0.0) continue;',
      '      sum += texture2D(frame, (vec2(tx, ty) + 0.5) / src).rgb * (wx * wy);',
      '    }',
      '  }',
      '  gl_FragColor = vec4(sum / ((b.x - a.x) * (b.y - a.y)), 1.0);',
      '}'].join('\n');
    function shader(type, text) {
      var sh = g.createShader(type);
      g.shaderSource(sh, text);
      g.compileShader(sh);
      return g.getShaderParameter(sh, g.COMPILE_STATUS) ? sh : null;
    }
    var v = shader(g.VERTEX_SHADER, vs), f = shader(g.FRAGMENT_SHADER, fs);
    if (!v || !f) return null;
    var prog = g.createProgram();
    g.attachShader(prog, v); g.attachShader(prog, f); g.linkProgram(prog);
    if (!g.getProgramParameter(prog, g.LINK_STATUS)) return null;
    g.useProgram(prog);
    var buf = g.createBuffer();
    g.bindBuffer(g.ARRAY_BUFFER, buf);
    g.bufferData(g.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), g.STATIC_DRAW);
    var at = g.getAttribLocation(prog, 'corner');
    g.enableVertexAttribArray(at);
    g.vertexAttribPointer(at, 2, g.FLOAT, false, 0, 0);
    var tex = g.createTexture();
    g.bindTexture(g.TEXTURE_2D, tex);
    [g.TEXTURE_MIN_FILTER, g.TEXTURE_MAG_FILTER].forEach(function (k) { g.texParameteri(g.TEXTURE_2D, k, g.NEAREST); });
    [g.TEXTURE_WRAP_S, g.TEXTURE_WRAP_T].forEach(function (k) { g.texParameteri(g.TEXTURE_2D, k, g.CLAMP_TO_EDGE); });
    var u = { src: g.getUniformLocation(prog, 'src'), dst: g.getUniformLocation(prog, 'dst'),
              top: g.getUniformLocation(prog, 'top') };
    var size = [0, 0], filled = false, lost = false;
    c.addEventListener('webglcontextlost', function (e) { e.preventDefault(); lost = true; });
    return {
      upload: function (px, w, h) {
        if (lost) return;
        var bytes = new Uint8Array(px.buffer, px.byteOffset, px.length);
        if (size[0] !== w || size[1] !== h) {
          g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, w, h, 0, g.RGBA, g.UNSIGNED_BYTE, bytes);
          size = [w, h];
        } else {
          g.texSubImage2D(g.TEXTURE_2D, 0, 0, 0, w, h, g.RGBA, g.UNSIGNED_BYTE, bytes);
        }
        filled = true;
      },
      // Draws the picture at the top left of the canvas (cw x ch); false when it cannot.
      draw: function (p, cw, ch) {
        if (lost || g.isContextLost()) return false;
        if (!filled) {
          // The frame as #screen holds it (before the program's first frame, or after a resize).
          var data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
          this.upload(data, canvas.width, canvas.height);
        }
        if (p.w * 3 < size[0] || p.h * 3 < size[1]) return false;  // four taps an axis are too few
        g.viewport(0, 0, cw, ch);
        g.clearColor(0, 0, 0, 1);
        g.clear(g.COLOR_BUFFER_BIT);
        g.viewport(0, ch - p.h, p.w, p.h);
        g.uniform2f(u.src, size[0], size[1]);
        g.uniform2f(u.dst, p.w, p.h);
        g.uniform1f(u.top, p.h - 1);
        g.drawArrays(g.TRIANGLE_STRIP, 0, 4);
        return true;
      },
    };
  }

  var stageCanvas = document.createElement('canvas');
  var sctx = stageCanvas.getContext('2d', { alpha: false });
  var plan = null;
  function planPicture(ow, oh, sw, sh) {
    var h = Math.min(oh, Math.floor((ow * 3 + 2) / 4));
    var w = Math.min(ow, Math.floor(h * 4 / 3));
    if (w <= 0 || h <= 0) return null;
    var even = w - w % 80;
    if (even > 0 && even >= w * 0.9) { w = even; h = even * 3 / 4; }
    var nx = w % sw === 0, ny = h % sh === 0;
    return { w: w, h: h, nx: nx, ny: ny, sw: sw, sh: sh,
             stageW: nx ? w : Math.ceil(w / sw) * sw, stageH: ny ? h : Math.ceil(h / sh) * sh };
  }
  function layout() {
    var dpr = window.devicePixelRatio || 1;
    var r = stage.getBoundingClientRect();
    var x0 = Math.ceil(r.left * dpr - 0.01), y0 = Math.ceil(r.top * dpr - 0.01);
    var ow = Math.floor(r.right * dpr + 0.01) - x0, oh = Math.floor(r.bottom * dpr + 0.01) - y0;
    // The picture's corner on a device pixel that is a whole number of CSS pixels (of the
    // fewest that make whole device pixels), so that nothing places it between two pixels;
    // the area it is planned in leaves room for that step.
    var step = 1;
    while (step < 16 && Math.abs(step * dpr - Math.round(step * dpr)) > 1e-6) step++;
    var unit = Math.round(step * dpr);
    plan = planPicture(ow - (unit - 1), oh - (unit - 1), canvas.width, canvas.height);
    if (!plan) return;
    var left = Math.ceil((x0 + (ow - (unit - 1) - plan.w) / 2) / unit) * unit;
    // On a touch screen the picture stands at the top, the keys under it or beside it.
    var top = keysPanel.hidden ? Math.ceil((y0 + (oh - (unit - 1) - plan.h) / 2) / unit) * unit
                               : Math.ceil(y0 / unit) * unit;
    picture.style.left = Math.round(left / dpr) + 'px';
    picture.style.top = Math.round(top / dpr) + 'px';
    picture.style.width = plan.w / dpr + 'px';
    picture.style.height = plan.h / dpr + 'px';
    // #view's box is whole CSS pixels too, its pixels the device's own (a box of a fraction
    // of a CSS pixel can be drawn a device pixel short, dropping a column): the picture fills
    // its top left, a margin of a device pixel or two stays black.
    var vw = Math.ceil(plan.w / unit) * unit, vh = Math.ceil(plan.h / unit) * unit;
    view.style.width = Math.round(vw / dpr) + 'px';
    view.style.height = Math.round(vh / dpr) + 'px';
    if (view.width !== vw || view.height !== vh) { view.width = vw; view.height = vh; }
    if (!(plan.nx && plan.ny) && (stageCanvas.width !== plan.stageW || stageCanvas.height !== plan.stageH)) {
      stageCanvas.width = plan.stageW; stageCanvas.height = plan.stageH;
    }
    viewFresh = false;
    paint();
  }
  // The frame the program presented last, put on #screen and shown at the display's next
  // refresh (the program presents 70 frames a second; the display shows at most its own
  // rate). pending: what is to be shown, null once shown: { get, first, last } a frame (a
  // function giving its pixels, and the rows that changed since the one before), or { line }
  // the line of the text buffer's picture (the page, below) at the top of the screen.
  var painting = false, pending = null;
  function paintSoon() {
    if (!painting) { painting = true; requestAnimationFrame(paint); }
  }
  // The rows of #screen changed since #view last showed it ([first, last), none when equal),
  // and whether #view shows #screen as it was then (else all of it is drawn again).
  var dirty = { first: 0, last: 0 }, viewFresh = false;
  function markDirty(first, last) {
    if (dirty.first === dirty.last) { dirty.first = first; dirty.last = last; return; }
    dirty.first = Math.min(dirty.first, first); dirty.last = Math.max(dirty.last, last);
  }
  function putFrame() {
    if (!pending) return;
    var f = pending;
    pending = null;
    if (f.get) {
      var px = f.get(), first = Math.max(0, f.first), last = Math.min(canvas.height, f.last);
      if (first < last) {
        ctx.putImageData(new ImageData(px, canvas.width, canvas.height), 0, 0, 0, first, canvas.width, last - first);
        markDirty(first, last);
      }
      if (gl) gl.upload(px, canvas.width, canvas.height);
      return;
    }
    // The screen is rows line .. line + 400 of the text buffer's picture.
    ctx.drawImage(textPage.canvas, 0, f.line, 720, 400, 0, 0, 720, 400);
    markDirty(0, canvas.height);
    if (gl) gl.upload(textPage.pixels.subarray(f.line * 720 * 4, (f.line + 400) * 720 * 4), 720, 400);
  }

  // --- the reader scrolling: the text buffer as one picture (the page, 720 wide), which the
  // web host sends once when the screen starts to move and then only the line at the top of
  // the screen, as the adapter's start address and row scan move it. Each 400 lines of it is
  // scaled once by the same rule (a band, kept while it is used), and each frame of the glide
  // is then copied from one or two bands; once the picture stands still, it is drawn from
  // #screen as any other frame.
  var textPage = { canvas: document.createElement('canvas'), pixels: null, height: 0, id: 0 };
  var pageCtx = textPage.canvas.getContext('2d', { alpha: false });
  var bands = { key: '', list: [] };  // list: { k, canvas, used }
  var bandStage = document.createElement('canvas');
  var bandStageCtx = bandStage.getContext('2d', { alpha: false });
  function setPage(pixels, height) {
    textPage.pixels = new Uint8ClampedArray(pixels);  // the module's memory is lent only for now
    textPage.height = height;
    textPage.id++;
    if (textPage.canvas.width !== 720 || textPage.canvas.height !== height) {
      textPage.canvas.width = 720; textPage.canvas.height = height;
    }
    pageCtx.putImageData(new ImageData(textPage.pixels, 720, height), 0, 0);
  }
  function gcd(a, b) { while (b) { var t = a % b; a = b; b = t; } return a; }
  // Band k (lines 400k .. 400k + 400 of the page) scaled as a frame is, at the plan's size.
  function band(k) {
    var key = textPage.id + ':' + plan.w + 'x' + plan.h;
    if (bands.key !== key) { bands.key = key; bands.list.forEach(function (b) { b.k = -1; }); }
    var found = null, oldest = null, clock = performance.now();
    bands.list.forEach(function (b) {
      if (b.k === k) found = b;
      if (!oldest || b.used < oldest.used) oldest = b;
    });
    if (found) { found.used = clock; return found.canvas; }
    var b = bands.list.length < 4 ? null : oldest;
    if (!b) { b = { canvas: document.createElement('canvas') }; b.ctx = b.canvas.getContext('2d', { alpha: false }); bands.list.push(b); }
    b.k = k; b.used = clock;
    var c = b.canvas, bc = b.ctx, w = plan.w, h = plan.h, top = 400 * k;
    if (c.width !== w || c.height !== h) { c.width = w; c.height = h; }
    bc.fillStyle = '#000';
    bc.fillRect(0, 0, w, h);
    var n = Math.min(400, textPage.height - top);
    if (plan.nx && plan.ny) {
      bc.imageSmoothingEnabled = false;
      bc.drawImage(textPage.canvas, 0, top, 720, n, 0, 0, w, n * h / 400);
      return c;
    }
    // As a frame: enlarged by whole multiples, filtered down. The lines either side of the
    // band go with it, so that its edges are filtered as inside the page (a whole number
    // of device rows: lines of a multiple of 400 / gcd(h, 400)).
    var period = 400 / gcd(h, 400), margin = period <= 20 ? period * Math.ceil(2 / period) : 0;
    var my = plan.stageH / 400, rows = 400 + 2 * margin;
    if (bandStage.width !== plan.stageW || bandStage.height !== rows * my) { bandStage.width = plan.stageW; bandStage.height = rows * my; }
    var from = Math.max(0, top - margin), to = Math.min(textPage.height, top + 400 + margin);
    bandStageCtx.fillStyle = '#000';
    bandStageCtx.fillRect(0, 0, bandStage.width, bandStage.height);
    bandStageCtx.imageSmoothingEnabled = false;
    bandStageCtx.drawImage(textPage.canvas, 0, from, 720, to - from, 0, (from - (top - margin)) * my, plan.stageW, (to - from) * my);
    bc.imageSmoothingEnabled = true;
    bc.imageSmoothingQuality = 'low';
    bc.drawImage(bandStage, 0, 0, bandStage.width, bandStage.height, 0, -margin * h / 400, w, rows * h / 400);
    return c;
  }
  // The screen from line `line` of the page, from the scaled bands.
  function paintFromPage(line) {
    var w = plan.w, h = plan.h, at = Math.round(line * h / 400), k = Math.floor(at / h), off = at - k * h;
    vctx.imageSmoothingEnabled = false;
    vctx.drawImage(band(k), 0, off, w, h - off, 0, 0, w, h - off);
    if (off > 0) vctx.drawImage(band(k + 1), 0, 0, w, off, 0, h - off, w, off);
    viewFresh = false;
    settle.poke();
  }
  // Once it stands still, #view shows it again, drawn from #screen.
  var settle = afterQuiet(function () { if (!pending && !viewFresh) paint(); }, 150);

  function paint() {
    painting = false;
    var shown = pending;
    putFrame();
    qv.painted++;
    if (!plan) return;
    if (gl && gl.draw(plan, view.width, view.height)) return;
    if (!vctx) return;
    if (shown && shown.line !== undefined) {
      paintFromPage(shown.line);
      dirty.first = dirty.last = 0;
      return;
    }
    // Only the rows that changed (and two either side, which the filter reaches) when
    // #view shows #screen as it was: what is drawn inside them is what all of it would be.
    var first = 0, last = canvas.height;
    if (viewFresh) {
      if (dirty.first === dirty.last) return;
      first = Math.max(0, dirty.first - 2); last = Math.min(canvas.height, dirty.last + 2);
    }
    dirty.first = dirty.last = 0;
    viewFresh = true;
    var sw = canvas.width, sh = canvas.height, part = first > 0 || last < sh;
    if (plan.nx && plan.ny) {
      vctx.imageSmoothingEnabled = false;
      var k = plan.h / sh;
      vctx.drawImage(canvas, 0, first, sw, last - first, 0, first * k, plan.w, (last - first) * k);
      return;
    }
    var my = plan.stageH / sh;
    sctx.imageSmoothingEnabled = false;
    sctx.drawImage(canvas, 0, first, sw, last - first, 0, first * my, plan.stageW, (last - first) * my);
    vctx.imageSmoothingEnabled = true;
    // The stage is less than twice the picture along each axis, so two taps of a linear
    // filter cover every stage pixel; the browser's "high" quality costs three times as much.
    vctx.imageSmoothingQuality = 'low';
    if (part) {
      vctx.save();
      vctx.beginPath();
      vctx.rect(0, Math.floor(first * plan.h / sh), plan.w, Math.ceil(last * plan.h / sh) - Math.floor(first * plan.h / sh));
      vctx.clip();
    }
    vctx.drawImage(stageCanvas, 0, 0, plan.stageW, plan.stageH, 0, 0, plan.w, plan.h);
    if (part) vctx.restore();
  }
  var lastRatio = window.devicePixelRatio;
  function relayout() {
    if (window.devicePixelRatio !== lastRatio) lastRatio = window.devicePixelRatio;
    layout();
  }
  window.addEventListener('resize', relayout);
  window.addEventListener('orientationchange', relayout);
  if (window.ResizeObserver) new ResizeObserver(relayout).observe(stage);
  (function watchRatio() {
    // A change of the device pixel ratio (zoom, another screen) that brings no resize.
    if (!window.matchMedia) return;
    var m = matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)');
    var again = function () { relayout(); watchRatio(); };
    if (m.addEventListener) m.addEventListener('change', again, { once: true });
  })();
  document.addEventListener('fullscreenchange', function () {
    document.body.classList.toggle('full', !!document.fullscreenElement);
    layout();
  });
  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(function () {});
  }

  // --- the screen as text, for screen readers and for copying: mirrored once it has stood
  // still a moment (not in every frame of a glide).
  function mirrorText() {
    textQuiet.cancel();
    if (rows.textContent !== qv.screenText) rows.textContent = qv.screenText;
  }
  var textQuiet = afterQuiet(mirrorText, 250);
  bar.showtext.addEventListener('click', function () {
    var on = !document.body.classList.contains('showtext');
    document.body.classList.toggle('showtext', on);
    bar.showtext.setAttribute('aria-pressed', on ? 'true' : 'false');
    mirrorText();
  });

  // --- sound: an AudioWorklet plays the kit's frames at the context's rate, which is the
  // kit's own mixing rate (the browser converts to the device), through a gain for the
  // volume and mute. Making an AudioContext can hold the page up for a moment while the
  // browser reaches its audio service, so it is made once the picture drawn before it is on
  // the screen (or at once on a key or a tap); the kit's frames wait until it plays.
  var audio = { ctx: null, node: null, gain: null, rate: 0, open: false, ready: false, making: false,
                held: [], heldFrames: 0, at: 0, gestured: false };
  var prefs = { volume: 0.8, muted: false };
  try {
    var v = localStorage.getItem('quorvalen2.volume');
    if (v !== null && isFinite(+v)) prefs.volume = Math.max(0, Math.min(1, +v));
    prefs.muted = localStorage.getItem('quorvalen2.muted') === '1';
  } catch (e) { /* no storage: the defaults */ }
  function savePrefs() {
    try {
      localStorage.setItem('quorvalen2.volume', String(prefs.volume));
      localStorage.setItem('quorvalen2.muted', prefs.muted ? '1' : '0');
    } catch (e) { /* not kept */ }
  }
  function applyVolume() {
    bar.volume.value = String(Math.round(prefs.volume * 100));
    bar.mute.setAttribute('aria-pressed', prefs.muted ? 'true' : 'false');
    bar.mute.innerHTML = prefs.muted ? '&#x1F507;&#xFE0E;' : '&#x1F50A;&#xFE0E;';
    if (audio.gain) audio.gain.gain.value = prefs.muted ? 0 : prefs.volume * prefs.volume;
  }
  bar.mute.addEventListener('click', function () { prefs.muted = !prefs.muted; applyVolume(); savePrefs(); });
  bar.volume.addEventListener('input', function () {
    prefs.volume = (+bar.volume.value) / 100;
    if (prefs.muted && prefs.volume > 0) prefs.muted = false;
    applyVolume(); savePrefs();
  });
  applyVolume();
  function audioState() {
    qv.audio = audio.ctx ? audio.ctx.state : 'suspended';
    qv.sound.state = qv.audio;
    // Until the browser lets it play, the page says how to start it.
    var waiting = audio.open && qv.audio !== 'running' && !audio.gestured;
    hint('sound', waiting ? 'Sound starts on the first key or tap.' : '');
  }
  function audioOpen(rate) {
    qv.sound.rate = rate;
    audio.open = true;
    audio.held = []; audio.heldFrames = 0; audio.at = 0;
    if (audio.ctx && audio.rate === rate) {
      audioPost({ reset: true });
      if (audio.ctx.state === 'suspended' && audio.gestured) audio.ctx.resume();
      audioState();
      return;
    }
    if (audio.ctx) { audio.ctx.close(); audio.ctx = null; }
    audio.rate = rate; audio.ready = false; audio.node = null; audio.gain = null;
    if (!audio.making) {
      audio.making = true;
      requestAnimationFrame(function () { setTimeout(audioMake, 0); });
    }
    audioState();
  }
  function audioMake() {
    audio.making = false;
    if (audio.ctx || !audio.open) return;
    var c, rate = audio.rate, t0 = performance.now();
    try { c = new AudioContext({ sampleRate: rate, latencyHint: 'playback' }); } catch (e) { message('No sound: ' + e.message); return; }
    performance.measure('qv-audio-context', { start: t0 });
    audio.ctx = c;
    c.onstatechange = function () { if (audio.ctx === c) { audioState(); audioFlush(); } };
    if (audio.gestured && c.state === 'suspended') c.resume();
    audioState();
    c.audioWorklet.addModule('qv-audio.js').then(function () {
      if (audio.ctx !== c) return;
      var node = new AudioWorkletNode(c, 'qv-player', { numberOfInputs: 0, outputChannelCount: [2] });
      node.port.onmessage = function (e) {
        var s = e.data, a = qv.sound;
        a.peak = s.peak; a.rms = s.rms; a.frames = s.frames; a.underruns = s.underruns; a.blocks++;
        // The last few seconds' levels, for a test.
        a.levels.push({ peak: s.peak, rms: s.rms, from: s.from, to: s.to });
        if (a.levels.length > 40) a.levels.shift();
      };
      var gain = c.createGain();
      node.connect(gain);
      gain.connect(c.destination);
      audio.node = node; audio.gain = gain; audio.ready = true;
      applyVolume();
      audioFlush();
    }).catch(function (e) { message('No sound: ' + e.message); });
  }
  function audioPost(data, transfer) { if (audio.node) audio.node.port.postMessage(data, transfer || []); }
  function audioWrite(frames) {
    if (!audio.open) return;
    audio.held.push({ at: audio.at, data: frames });
    audio.at += frames.length / 2;
    audio.heldFrames += frames.length / 2;
    // While it cannot play (the context is being made, or the browser waits for a key or a
    // tap) the last quarter second waits.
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
    qv.sound.rate = 0;
    audioState();
  }
  // The first gesture of any kind starts the sound (the browser lets a context start only
  // within one); the key or tap itself still goes on to the program.
  function audioGesture() {
    audio.gestured = true;
    if (audio.open) {
      if (!audio.ctx) audioMake();
      if (audio.ctx && audio.ctx.state === 'suspended') audio.ctx.resume();
    }
    audioState();
  }
  ['pointerup', 'touchend', 'keydown', 'click'].forEach(function (type) {
    document.addEventListener(type, audioGesture, { capture: true, passive: true });
  });

  // --- keys: every key goes to the program while the page has focus, except the
  // browser's own few (reload, new tab, address bar...) and the page's full-screen keys.
  var BROWSER_KEYS = /^[rtwnlq]$/i;
  var keys = [];
  function sendKey(key, ctrl, alt, keypad) {
    if (!mod || (qv.state !== 'running' && qv.state !== 'waiting')) return;
    keys.push({ key: key, ctrl: !!ctrl, alt: !!alt, keypad: !!keypad });
    qv.state = 'running';  // the program has a key to take
    wakeSoon();
  }
  function onKeyDown(e) {
    if (e.target && e.target.tagName === 'BUTTON' && (e.key === 'Enter' || e.key === ' ')) return;
    if (e.target === bar.volume) return;
    if ((e.key === 'Enter' && e.altKey) || e.key === 'F11') { e.preventDefault(); toggleFullScreen(); return; }
    if (e.metaKey || ((e.ctrlKey || e.altKey) && BROWSER_KEYS.test(e.key))) return;
    // In the text field a phone keyboard's letters come as input (below); its own keys
    // (Enter, Backspace...) come here.
    if (e.target === typing && (e.key.length === 1 || e.key === 'Unidentified' || e.key === 'Process') &&
        !e.ctrlKey && !e.altKey) return;
    e.preventDefault();
    sendKey(e.key, e.ctrlKey, e.altKey, e.location === 3);
  }
  document.addEventListener('keydown', onKeyDown);
  // The field keeps one blank, so that a phone keyboard's Backspace has something to delete
  // (an empty field sends none).
  var BLANK = ' ';
  function resetTyping() { typing.value = BLANK; try { typing.setSelectionRange(1, 1); } catch (e) { /* not focused */ } }
  typing.addEventListener('input', function (e) {
    if (e.inputType && e.inputType.indexOf('delete') === 0) sendKey('Backspace');
    else if (e.inputType === 'insertLineBreak') sendKey('Enter');
    else Array.from(e.data !== null && e.data !== undefined ? e.data : typing.value.slice(BLANK.length)).forEach(function (ch) {
      sendKey(ch === '\n' ? 'Enter' : ch);
    });
    resetTyping();
  });
  typing.addEventListener('focus', resetTyping);

  // --- touch: the on-screen keys, a "Keyboard" button that opens the phone's keyboard, a tap
  // on the picture for Enter and a swipe for scrolling (a fling glides, as Page Down and
  // Page Up do).
  var touchScreen = navigator.maxTouchPoints > 0 || (window.matchMedia && matchMedia('(pointer: coarse)').matches);
  function showKeys() {
    if (!keysPanel.hidden) return;
    keysPanel.hidden = false;
    $('main').classList.add('touch');
    layout();
  }
  if (touchScreen) showKeys();
  document.addEventListener('touchstart', showKeys, { passive: true, capture: true });
  keysPanel.addEventListener('click', function (e) {
    var b = e.target.closest('button');
    if (!b) return;
    if (b.id === 'keyboard') { typing.focus(); return; }
    sendKey(b.getAttribute('data-key'));
  });
  // Pressing a key button keeps the phone's keyboard open when it is.
  keysPanel.addEventListener('pointerdown', function (e) {
    if (document.activeElement === typing && e.target.closest('button') && e.target.closest('button').id !== 'keyboard') e.preventDefault();
  });
  var swipe = null;
  function rowHeight() { return picture.getBoundingClientRect().height / 25; }
  picture.addEventListener('pointerdown', function (e) {
    if (e.button !== 0) return;
    if (e.pointerType === 'mouse') canvas.focus();
    swipe = { id: e.pointerId, x: e.clientX, y: e.clientY, t: e.timeStamp, last: e.clientY, steps: 0, moved: false,
              track: [{ y: e.clientY, t: e.timeStamp }] };
    try { picture.setPointerCapture(e.pointerId); } catch (err) { /* not captured */ }
  });
  picture.addEventListener('pointermove', function (e) {
    if (!swipe || e.pointerId !== swipe.id) return;
    var dy = e.clientY - swipe.y;
    if (Math.abs(dy) > 10 || Math.abs(e.clientX - swipe.x) > 10) swipe.moved = true;
    swipe.track.push({ y: e.clientY, t: e.timeStamp });
    if (swipe.track.length > 8) swipe.track.shift();
    // A slow drag: a line key for every two rows the finger travels.
    var steps = Math.trunc(-dy / (2 * rowHeight()));
    while (swipe.steps < steps) { swipe.steps++; sendKey('ArrowDown'); }
    while (swipe.steps > steps) { swipe.steps--; sendKey('ArrowUp'); }
  });
  function endSwipe(e, cancelled) {
    if (!swipe || e.pointerId !== swipe.id) return;
    var s = swipe;
    swipe = null;
    if (cancelled) return;
    if (!s.moved && e.timeStamp - s.t < 600) { sendKey('Enter'); return; }
    // A fling: the finger's speed over its last tenth of a second, in rows a second.
    var first = s.track[0];
    for (var i = 0; i < s.track.length; i++) if (e.timeStamp - s.track[i].t <= 100) { first = s.track[i]; break; }
    var dt = Math.max(1, e.timeStamp - first.t);
    var speed = (e.clientY - first.y) / dt * 1000 / rowHeight();
    if (Math.abs(speed) >= 20) {
      var n = Math.abs(speed) >= 80 ? 2 : 1;
      for (var k = 0; k < n; k++) sendKey(speed < 0 ? 'PageDown' : 'PageUp');
    }
  }
  picture.addEventListener('pointerup', function (e) { endSwipe(e, false); });
  picture.addEventListener('pointercancel', function (e) { endSwipe(e, true); });
  picture.addEventListener('contextmenu', function (e) { e.preventDefault(); });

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
  function shownFirst() {
    paintSoon();
    if (!marked.frame) {
      marked.frame = true;
      performance.mark('qv-first-frame');
      showLoading('');
    }
  }
  var page = {
    stopRequested: false,
    wait: function (ms, wakeUp) {
      if (keys.length || page.stopRequested) { wakeUp(); return; }
      waker = wakeUp;
      timer = setTimeout(wake, Math.min(ms, 3600000));
    },
    takeKey: function () { return keys.shift() || null; },
    setState: function (s) {
      if (qv.state === 'failed') return;
      qv.state = s;
      if (s === 'waiting') {
        // What the program waits over is on #screen when the page says so.
        putFrame();
        mirrorText();
        if (!marked.waiting) {
          marked.waiting = true;
          // For a benchmark: when the program first waits for a key, its picture painted.
          requestAnimationFrame(function () { performance.mark('qv-first-wait'); afterFirstPicture(); });
        }
      }
    },
    present: function (pixels, width, height, first, last) {
      qv.presented++;
      if (pending && pending.get) { first = Math.min(first, pending.first); last = Math.max(last, pending.last); }
      pending = { get: pixels, first: first, last: last };
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width; canvas.height = height;
        pending.first = 0; pending.last = height;
        putFrame();
        layout();
      }
      shownFirst();
    },
    presentPage: function (pixels, height, line) {
      qv.presented++;
      if (pixels) setPage(pixels, height);
      pending = { line: line };
      if (canvas.width !== 720 || canvas.height !== 400) {
        canvas.width = 720; canvas.height = 400;
        putFrame();
        layout();
      }
      shownFirst();
    },
    text: function (utf8) {
      qv.screenText = utf8;
      textQuiet.poke();
    },
    fileState: function (name) { return files.state(name); },
    rangeState: function (name, from, to) { return files.range(name, from, to); },
    frameWanted: function () { return pending === null; },
    audioOpen: audioOpen, audioWrite: audioWrite, audioClose: audioClose, message: message,
  };

  // --- the issue's files: issue/files.json lists them ({"title", "files": [{"name",
  // "size"}]}); each is fetched and put in the program's folder, the ones before the first
  // picture first. The run counter and the sound set-up are kept in IndexedDB (each file's
  // bytes under its name), read while the module loads and laid over the issue's.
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
      var tx = db.transaction(TABLE, 'readonly'), table = tx.objectStore(TABLE);
      KEPT.forEach(function (name) {
        var get = table.get(name);
        get.onsuccess = function () { if (get.result instanceof Uint8Array) out[name] = get.result; };
      });
      tx.oncomplete = tx.onerror = tx.onabort = function () { resolve(out); };
    });
  });
  function keep(changed) {
    return store.then(function (db) {
      if (!db) return;
      return new Promise(function (resolve) {
        var tx = db.transaction(TABLE, 'readwrite'), table = tx.objectStore(TABLE);
        Object.keys(changed).forEach(function (name) { table.put(changed[name], name); });
        tx.oncomplete = resolve;
        tx.onerror = tx.onabort = function () { message('Saving failed: ' + (tx.error ? tx.error.message : 'IndexedDB')); resolve(); };
      });
    });
  }

  // Fetches a file of the site, reporting its bytes as they arrive; resolves to its bytes,
  // rejects with a message that names it and the HTTP status.
  var progress = { got: {}, total: 0, waiting: {} };
  function showProgress() {
    if (marked.frame) return;
    var got = 0;
    Object.keys(progress.got).forEach(function (k) { got += progress.got[k]; });
    var names = Object.keys(progress.waiting);
    showLoading('Loading the magazine: ' + kib(got) + (progress.total > got ? ' of about ' + kib(progress.total) : '') +
                (names.length ? '\nStill coming: ' + names.slice(0, 4).join(', ') + (names.length > 4 ? '…' : '') : ''));
  }
  function fetchBytes(path, onResponse, headers, key) {
    key = key || path;
    progress.waiting[key] = true;
    showProgress();
    return fetch(path, { credentials: 'same-origin', headers: headers || {} }).catch(function () {
      throw new Error(path + ' did not arrive (no answer from the server: the network is down or the page is offline).');
    }).then(function (res) {
      if (!res.ok) throw new Error(path + ' did not arrive (HTTP ' + res.status + (res.statusText ? ' ' + res.statusText : '') + ').');
      if (onResponse) return onResponse(res);
      return read(res, path);
    }).then(function (bytes) {
      delete progress.waiting[key];
      showProgress();
      return bytes;
    });
  }
  // The body of a response, counted as it arrives.
  function read(res, path) {
    if (!res.body || !res.body.getReader) return res.arrayBuffer().then(function (b) { progress.got[path] = b.byteLength; return new Uint8Array(b); });
    var reader = res.body.getReader(), parts = [], n = 0;
    function next() {
      return reader.read().then(function (r) {
        if (r.done) {
          var out = new Uint8Array(n), at = 0;
          parts.forEach(function (p) { out.set(p, at); at += p.length; });
          return out;
        }
        parts.push(r.value); n += r.value.length;
        progress.got[path] = n;
        showProgress();
        return next();
      });
    }
    return next().catch(function (e) { throw new Error(path + ' did not arrive whole (' + e.message + ').'); });
  }

  // A file the first picture needs only in part comes a part at a time: its parts first
  // (HTTP range requests), the whole file after the first picture. The program reads such a
  // file only where it is there (the web host asks rangeState before each read, for the bytes
  // asked and the C library's read-ahead). Each part is fetched this far beyond its end, so
  // that a read that ends at the end of the part finds the read-ahead there too.
  var READ_AHEAD = 4096;
  var files = {
    list: null,            // the issue's files
    // lower-case name -> { name, size, state: 0 here (whole or in part) / 1 coming / 2 failed,
    // bytes, first: true (whole) or [[from, to], ...] (parts) or false, parts: the parts
    // there while the rest is still coming ([[from, to], ...]), or null once it is whole }
    byName: {},
    started: false,        // the program's folder exists
    state: function (name) {
      var f = files.byName[String(name).toLowerCase()];
      if (!f) return 0;
      if (f.state === 1 && !f.fetching) fetchFile(f);  // asked for before its turn
      if (f.state === 1) waitingFor(f);
      return f.state;
    },
    // The bytes [from, to) of a file (to clipped to its end): 0 there, 1 coming, 2 failed.
    range: function (name, from, to) {
      var f = files.byName[String(name).toLowerCase()];
      if (!f || !f.parts) return f ? files.state(name) : 0;
      to = Math.min(to, f.size);
      if (from >= to || f.parts.some(function (p) { return p[0] <= from && to <= p[1]; })) return 0;
      if (f.state === 2) return 2;
      if (!f.fetching) fetchFile(f);  // the rest, before its turn
      waitingFor(f);
      return 1;
    },
  };
  function waitingFor(f) {
    if (files.started && !f.asked && marked.frame) { f.asked = true; hint('file:' + f.name, 'Loading ' + f.name + '…'); }
  }
  function isKept(name) { return KEPT.some(function (k) { return k.toLowerCase() === name.toLowerCase(); }); }
  function place(f) {
    if (!mod || f.placed) return;
    if (f.kept) f.bytes = f.kept;
    if (f.bytes) {
      mod.FS.writeFile(ISSUE + f.name, f.bytes);
      if (isKept(f.name)) kept[f.name.toLowerCase()] = f.bytes;
      f.placed = true; f.parts = null;
    } else if (f.partBytes) {
      // The file at its whole size, its parts in place: only they are read until the rest comes.
      var whole = new Uint8Array(f.size);
      f.partBytes.forEach(function (p) { whole.set(p.bytes, p.from); });
      mod.FS.writeFile(ISSUE + f.name, whole);
      f.parts = f.partBytes.map(function (p) { return [p.from, p.from + p.bytes.length]; });
    } else {
      return;
    }
    f.state = 0; f.bytes = null; f.partBytes = null;
    if (f.asked) { f.asked = false; hint('file:' + f.name, ''); }
    wakeSoon();
  }
  function fetchFile(f) {
    f.fetching = true;
    return f.promise = fetchBytes('issue/' + encodeURIComponent(f.name)).then(function (bytes) {
      f.bytes = bytes;
      if (files.started) place(f);
    }, function (e) {
      f.state = 2;
      fail(e.message);
      throw e;
    });
  }
  // The parts of a file its first use needs. A server that answers with the whole file (one
  // that takes no range requests) gives the whole file; a part that does not come as asked
  // (another size, another place) has the whole file fetched instead.
  function fetchParts(f) {
    f.fetchingParts = true;
    var path = 'issue/' + encodeURIComponent(f.name), whole = null;
    var asked = f.first.map(function (r, i) {
      var from = r[0], to = Math.min(f.size, r[1] + READ_AHEAD);
      var key = path + (i ? ' (' + (i + 1) + ')' : '');
      return fetchBytes(path, function (res) {
        if (res.status === 200) return read(res, path).then(function (b) { whole = b; return null; });
        var m = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(res.headers.get('Content-Range') || '');
        if (res.status !== 206 || !m || +m[1] !== from || +m[2] !== to - 1 || +m[3] !== f.size) return null;
        return read(res, key).then(function (b) { return b.length === to - from ? { from: from, bytes: b } : null; });
      }, { Range: 'bytes=' + from + '-' + (to - 1) }, key);
    });
    return Promise.all(asked).then(function (parts) {
      if (f.bytes || f.placed) return;
      if (whole) { f.bytes = whole; f.fetching = true; }
      else if (parts.some(function (p) { return !p; })) { if (!f.fetching) return fetchFile(f); return; }
      else f.partBytes = parts;
      if (files.started) place(f);
    }, function (e) {
      f.state = 2;
      fail(e.message);
      throw e;
    });
  }
  var listing = fetch('issue/files.json', { credentials: 'same-origin' }).catch(function () {
    throw new Error('issue/files.json did not arrive (no answer from the server: the network is down or the page is offline).');
  }).then(function (res) {
    if (!res.ok) throw new Error('issue/files.json did not arrive (HTTP ' + res.status + (res.statusText ? ' ' + res.statusText : '') + ').');
    return res.json().catch(function () { throw new Error('issue/files.json is not a list of files (it is not JSON).'); });
  }).then(function (list) {
    var isRanges = function (r) {
      return Array.isArray(r) && r.length > 0 && r.every(function (p) {
        return Array.isArray(p) && p.length === 2 && p.every(function (n) { return Number.isInteger(n) && n >= 0; }) && p[0] < p[1];
      });
    };
    if (!list || !Array.isArray(list.files) || !list.files.every(function (f) {
      return f && typeof f.name === 'string' && /^[\w.-]+$/.test(f.name) &&
             (f.first === undefined || typeof f.first === 'boolean' || isRanges(f.first));
    }))
      throw new Error('issue/files.json is not a list of files (want {"title": ..., "files": [{"name": ..., "size": ..., "first": ...}]}).');
    if (typeof list.title === 'string' && list.title) document.title = list.title;
    // A list that marks no file as first: the files of this magazine's own layout first.
    var marks = list.files.some(function (f) { return f.first !== undefined; });
    files.list = list.files.map(function (f, i) {
      var size = +f.size || 0, first = marks ? f.first || false : FIRST.indexOf(f.name.toLowerCase()) >= 0;
      // Parts only of a file whose size is known and that they do not cover whole.
      if (Array.isArray(first)) {
        first = first.map(function (p) { return [p[0], Math.min(p[1], size)]; }).filter(function (p) { return p[0] < p[1]; });
        if (!size || !first.length || (first.length === 1 && first[0][0] === 0 && first[0][1] === size)) first = true;
      }
      return { name: f.name, size: size, state: 1, first: first, rank: marks ? i : FIRST.indexOf(f.name.toLowerCase()) };
    });
    files.list.forEach(function (f) { files.byName[f.name.toLowerCase()] = f; progress.total += f.size; });
    if (!files.byName['sound.cfg']) {
      var d = files.byName['sound.cfg'] = { name: 'SOUND.CFG', size: 0, bytes: DEFAULT_SOUND_CFG, state: 1, fetching: true };
      files.list.push(d);
    }
    // The first files at once, in the list's order (IndexedDB can take a while to open the
    // first time); what the browser keeps is laid over them when it has been read.
    var first = files.list.filter(function (f) { return f.first && !f.fetching; });
    first.sort(function (a, b) { return a.rank - b.rank; });
    first.forEach(function (f) { (f.first === true ? fetchFile(f) : fetchParts(f)).catch(function () {}); });
    return keptAtStart;
  }).then(function (kept) {
    // What the browser keeps stands for the issue's own copy.
    KEPT.forEach(function (name) {
      if (!kept[name]) return;
      var f = files.byName[name.toLowerCase()];
      if (!f) { f = files.byName[name.toLowerCase()] = { name: name, size: 0, state: 1 }; files.list.push(f); }
      f.kept = kept[name]; f.fetching = true;
    });
  });
  // The rest, once the first picture is on the screen: the files not yet asked for and the
  // whole of those that came in part.
  function afterFirstPicture() {
    if (files.list) files.list.forEach(function (f) { if (!f.fetching && !f.placed && f.state !== 2) fetchFile(f).catch(function () {}); });
    registerWorker();
  }

  // --- the program's files, as they are now
  function readFs(path) { try { return mod.FS.readFile(path); } catch (e) { return null; } }
  function same(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }
  var kept = {};  // what the store holds, by lower-case name
  var saving = Promise.resolve();
  // Copies what the program changed into the kept store; resolves when it is written.
  qv.flush = function () {
    saving = saving.then(function () {
      if (!mod || !files.started) return;
      var changed = {}, any = false;
      KEPT.forEach(function (name) {
        var f = files.byName[name.toLowerCase()];
        if (!f || !f.placed) return;
        var now = readFs(ISSUE + f.name);
        if (now && !same(now, kept[name.toLowerCase()])) { changed[name] = kept[name.toLowerCase()] = now; any = true; }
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
    if (!mod || qv.state === 'failed') return;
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
    if (!section.note || qv.runs > 1) message('');
    var first = qv.runs === 1;
    canvas.focus({ preventScroll: true });
    mod.ccall('qv_run', 'number', ['string', 'string'], [program, settingsFor(first)], { async: true })
      .then(function (status) { ended(status); }, function (e) { ended(70); fail('The program stopped: ' + (e && e.message || e)); });
  }
  function ended(status) {
    putFrame();
    qv.status = status;
    if (qv.state === 'failed') return;
    qv.state = 'ended';
    qv.flush();
    if (pending) { var p = pending; pending = null; run(p); return; }
    bar.again.hidden = false;
    bar.again.textContent = qv.program === 'setup' ? 'Back to the magazine' : 'Start again';
    if (!bar.message.textContent || bar.message.textContent === section.note)
      message((qv.program === 'setup' ? 'Set-up' : 'The magazine') + ' ended' + (status ? ' with status ' + status : '') + '.');
  }
  bar.again.addEventListener('click', function () { run('qv-02'); });
  bar.magazine.addEventListener('click', function () { run('qv-02'); });
  bar.setup.addEventListener('click', function () { run('setup'); });
  bar.full.addEventListener('click', function () { toggleFullScreen(); canvas.focus({ preventScroll: true }); });
  qv.start = run;
  // One of the issue's files as the programs see it (bytes), or null.
  qv.file = function (name) { return mod && /^[\w.-]+$/.test(name) ? readFs(ISSUE + name) : null; };

  // --- a link to a section: #section=NAME opens the magazine there, through the menus as a
  // reader goes (the shell finds the way in its own menus), before the address's own keys.
  var section = { name: null, note: '' };
  (function () {
    var m = /(?:^#|&)section=([^&]*)/.exec(location.hash);
    if (m) section.name = decodeURIComponent(m[1]);
  })();
  function sectionScript() {
    if (!section.name || params.get('program') === 'setup') return;
    var k = mod.ccall('qv_section_keys', 'string', ['string'], [section.name]);
    if (k) {
      script = k + (script ? ' ' + script : '');
    } else {
      script = 'Enter' + (script ? ' ' + script : '');
      section.note = 'No section is called "' + section.name + '": here is the main menu.';
      message(section.note);
    }
  }
  window.addEventListener('hashchange', function () { if (/section=/.test(location.hash)) location.reload(); });

  // --- the service worker: the second visit works offline.
  function registerWorker() {
    if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
    navigator.serviceWorker.register('sw.js').catch(function (e) { console.warn('qv: no offline copy:', e.message); });
  }

  // --- start: the module and the first files together.
  function start() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      fail('This page needs WebAssembly, which this browser does not have or has turned off.');
      return;
    }
    if (!window.fetch || !window.Promise) {
      fail('This page needs a newer browser (one with fetch and promises).');
      return;
    }
    showProgress();
    var loader = document.createElement('script');
    var moduleScript = new Promise(function (resolve, reject) {
      loader.onload = resolve;
      loader.onerror = function () {
        fetch('qvweb.js', { method: 'HEAD' }).then(function (r) {
          reject(new Error('qvweb.js did not arrive (HTTP ' + r.status + (r.statusText ? ' ' + r.statusText : '') + ').'));
        }, function () { reject(new Error('qvweb.js did not arrive (no answer from the server).')); });
      };
    });
    loader.src = 'qvweb.js';
    loader.async = true;
    document.body.appendChild(loader);
    // The module compiles while it arrives; its bytes count in the progress line.
    var wasm = fetchBytes('qvweb.wasm', function (res) {
      var counted = new Response(new ReadableStream({
        start: function (c) {
          var reader = res.body.getReader(), n = 0;
          (function pump() {
            reader.read().then(function (r) {
              if (r.done) { c.close(); return; }
              n += r.value.length; progress.got['qvweb.wasm'] = n; showProgress();
              c.enqueue(r.value); pump();
            }, function (e) { c.error(e); });
          })();
        }
      }), { headers: { 'Content-Type': 'application/wasm' } });
      return counted;
    });
    moduleScript.then(function () {
      if (typeof QvModule !== 'function') throw new Error('qvweb.js is not the magazine\'s module.');
      return QvModule({
        qvPage: page,
        print: function (t) { console.log(t); },
        printErr: function (t) { console.warn(t); if (/^qv: /.test(t)) message(t.slice(4)); },
        onAbort: function (what) { fail('The program stopped: ' + (what || 'it aborted') + '.'); },
        instantiateWasm: function (imports, done) {
          wasm.then(function (res) {
            var go = WebAssembly.instantiateStreaming ? WebAssembly.instantiateStreaming(res, imports)
                                                      : res.arrayBuffer().then(function (b) { return WebAssembly.instantiate(b, imports); });
            return go;
          }).then(function (r) { done(r.instance, r.module); }, function (e) {
            fail(/did not arrive/.test(e.message) ? e.message : 'qvweb.wasm could not be started: ' + e.message);
          });
          return {};
        },
      });
    }).then(function (m) {
      mod = m;
      performance.mark('qv-module');
      return listing;
    }).then(function () {
      if (qv.state === 'failed') return;
      try { mod.FS.mkdir(ISSUE.slice(0, -1)); } catch (e) { /* there */ }
      files.started = true;
      files.list.forEach(place);
      [bar.magazine, bar.setup].forEach(function (b) { b.disabled = false; });
      // A link finds the way to its section in the issue's description, when it has one.
      var d = files.byName[DESCRIPTION];
      if (!section.name || !d || d.placed) return;
      if (!d.fetching) fetchFile(d).catch(function () {});
      return d.promise.catch(function () {});
    }).then(function () {
      if (qv.state === 'failed') return;
      sectionScript();
      layout();
      run(params.get('program') === 'setup' ? 'setup' : 'qv-02');
    }).catch(function (e) { fail(e && e.message ? e.message : String(e)); });
  }
  layout();
  start();
})();
