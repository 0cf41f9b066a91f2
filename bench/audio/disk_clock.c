// Preloaded into qv-02 for bench/audio: SDL's disk audio driver gets a clock of its own. The
// driver writes each period to its file and then sleeps for the period's length, rounded
// down to a millisecond, so it runs a little fast or slow by chance; here the file is
// "played" at QV_DISK_RATE frames a second times 1 + QV_DISK_ERROR (0.005: 0.5 % fast), as by
// a device with that clock and room for two periods, and the driver's sleep lasts until one
// of them has played. A period written after the device ran dry is preceded in the file by
// the silence the device played meanwhile, so frame k of the file is what the device played
// at the start time plus k over its rate. QV_DISK_LOG gets the start time (CLOCK_MONOTONIC
// nanoseconds) at the first write, and at the end how often the device itself ran dry.
// Build: cc -O2 -shared -fPIC -o disk_clock.so disk_clock.c -ldl
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static size_t (*real_fwrite)(const void*, size_t, size_t, FILE*);
static int (*real_nanosleep)(const struct timespec*, struct timespec*);
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static FILE* stream;      // the driver's file, once recognised
static FILE* others[16];  // files that are not it
static int n_others;
static double rate;  // frames a second of the device's own clock
static int64_t t0 = -1;
static double written;  // frames in the file
static double period;   // frames of the last write

static int64_t Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static void Log(const char* line) {
  const char* path = getenv("QV_DISK_LOG");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fputs(line, f);
  fclose(f);
}

static int IsStream(FILE* f) {
  if (f == stream) return 1;
  if (stream) return 0;
  for (int i = 0; i < n_others; ++i)
    if (others[i] == f) return 0;
  const char* name = getenv("SDL_DISKAUDIOFILE");
  struct stat a, b;
  if (name && stat(name, &a) == 0 && fstat(fileno(f), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
    stream = f;
    const char* r = getenv("QV_DISK_RATE");
    const char* e = getenv("QV_DISK_ERROR");
    rate = (r ? atof(r) : 44100) * (1 + (e ? atof(e) : 0));
    return 1;
  }
  if (n_others < 16) others[n_others++] = f;
  return 0;
}

size_t fwrite(const void* p, size_t size, size_t n, FILE* f) {
  if (!real_fwrite) real_fwrite = (size_t(*)(const void*, size_t, size_t, FILE*))dlsym(RTLD_NEXT, "fwrite");
  pthread_mutex_lock(&lock);
  const int ours = IsStream(f);
  pthread_mutex_unlock(&lock);
  if (!ours) return real_fwrite(p, size, n, f);
  const int64_t now = Now();
  if (t0 < 0) {
    t0 = now;
    char line[96];
    snprintf(line, sizeof line, "start %lld %.3f\n", (long long)t0, rate);
    Log(line);
  }
  // The device ran dry before this write: its silence goes first.
  const double played = (double)(now - t0) * rate / 1e9;
  if (played > written + 1) {
    static const char zeros[4096];
    double gap = (double)(int64_t)(played - written);
    char line[64];
    snprintf(line, sizeof line, "dry %.0f\n", gap);
    Log(line);
    written += gap;
    for (size_t bytes = (size_t)gap * 4; bytes > 0;) {
      size_t k = bytes < sizeof zeros ? bytes : sizeof zeros;
      real_fwrite(zeros, 1, k, f);
      bytes -= k;
    }
  }
  const size_t done = real_fwrite(p, size, n, f);
  period = (double)(size * n) / 4;
  written += period;
  return done;
}

static int InAudioThread(void) {
  char name[32] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  return strncmp(name, "SDLAudio", 8) == 0;
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
  if (!real_nanosleep)
    real_nanosleep = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
  if (!stream || t0 < 0 || !InAudioThread()) return real_nanosleep(req, rem);
  // Until one period is left to play.
  const int64_t until = t0 + (int64_t)((written - period) / rate * 1e9);
  struct timespec ts = {until / 1000000000, until % 1000000000};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL);
  if (rem) rem->tv_sec = rem->tv_nsec = 0;
  return 0;
}
