// The page's side of the web host's imports (web_host.cpp). Everything here hands over to
// the page's script, which the page gives the module as Module.qvPage (web/qv.js).
mergeInto(LibraryManager.library, {
  qv_web_wait__deps: ['$Asyncify'],
  qv_web_wait: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) { Module.qvPage.wait(ms, wakeUp); });
  },
  qv_web_take_key: function(buf, cap, mods) {
    var k = Module.qvPage.takeKey();
    if (!k) return -1;
    HEAP32[mods >> 2] = (k.ctrl ? 1 : 0) | (k.alt ? 2 : 0) | (k.keypad ? 4 : 0);
    var n = stringToUTF8(k.key, buf, cap);
    return n;
  },
  qv_web_stop_requested: function() { return Module.qvPage.stopRequested ? 1 : 0; },
  qv_web_state: function(s) { Module.qvPage.setState(s ? 'waiting' : 'running'); },
  // The pixels stay in the host's buffer until its next frame; the page reads them when it
  // shows them (the memory's buffer may have grown by then).
  qv_web_present: function(rgba, width, height, first, last) {
    Module.qvPage.present(function() { return new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4); },
                          width, height, first, last);
  },
  // The text buffer as a picture (or null: the one sent before) and the line at the top of
  // the screen; the page copies the pixels at once.
  qv_web_present_page: function(rgba, height, line) {
    Module.qvPage.presentPage(rgba ? new Uint8ClampedArray(HEAPU8.buffer, rgba, 720 * height * 4) : null, height, line);
  },
  qv_web_frame_wanted: function() { return Module.qvPage.frameWanted() ? 1 : 0; },
  qv_web_audio_open: function(rate) { Module.qvPage.audioOpen(rate); },
  qv_web_audio_write: function(frames, count) {
    Module.qvPage.audioWrite(HEAP16.slice(frames >> 1, (frames >> 1) + count * 2));
  },
  qv_web_audio_close: function() { Module.qvPage.audioClose(); },
  qv_web_message: function(text) { Module.qvPage.message(UTF8ToString(text)); },
  qv_web_text: function(text) { Module.qvPage.text(UTF8ToString(text)); },
  qv_web_file_state: function(name) { return Module.qvPage.fileState(UTF8ToString(name)); },
  qv_web_range_state: function(name, from, to) { return Module.qvPage.rangeState(UTF8ToString(name), from, to); },
});
