// The page's service worker: every file of the site from the network when it answers (so a
// new build is seen at once), kept in the cache as it arrives, and from the cache when there
// is no network, so that a second visit works offline. At install it keeps the page, the
// module and every file the issue lists (issue/files.json).
'use strict';

var CACHE = 'quorvalen2';
var PAGE = ['./', 'qv.js', 'qv.css', 'qv-audio.js', 'qvweb.js', 'qvweb.wasm', 'manifest.webmanifest',
            'icon-32.png', 'icon-192.png', 'icon-512.png', 'issue/files.json'];

self.addEventListener('install', function (e) {
  e.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(PAGE).then(function () {
      return cache.match('issue/files.json');
    }).then(function (r) { return r.json(); }).then(function (list) {
      return cache.addAll(list.files.map(function (f) { return 'issue/' + encodeURIComponent(f.name); }));
    });
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (e) { e.waitUntil(self.clients.claim()); });

self.addEventListener('fetch', function (e) {
  var req = e.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  e.respondWith(fetch(req).then(function (res) {
    if (res.status === 200 && res.type === 'basic') {
      var copy = res.clone();
      // The page's address without its query: one copy of the page, whatever it was opened with.
      var key = req.mode === 'navigate' ? new URL('./', self.registration.scope).href : req.url;
      e.waitUntil(caches.open(CACHE).then(function (cache) { return cache.put(key, copy); }));
    }
    return res;
  }).catch(function () {
    return caches.open(CACHE).then(function (cache) {
      var key = req.mode === 'navigate' ? new URL('./', self.registration.scope).href : req;
      return cache.match(key, { ignoreSearch: true });
    }).then(function (r) { return r || Response.error(); });
  }));
});
