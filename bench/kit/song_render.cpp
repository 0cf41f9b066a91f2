// song_render: one tracker module rendered by one player, as a 16-bit stereo WAV file at
// 44,100 Hz, for the song comparisons (compare_songs.py).
//
//   song_render SONG --player kit|xmp|openmpt -o OUT.wav [--seconds N] [--card sb16|gus]
//                    [--solo CH]
//
// kit: the song goes through the tracker importer into a DSMF module, which the sound kit
// plays as the magazine does (KitPoll 70 times a second, the song's voices and master
// volume) on a Sound Blaster 16 at 44.1 kHz or the Ultrasound. xmp and openmpt: the file
// itself, each library with its own defaults at 44.1 kHz. --solo keeps one source channel
// (the others' speed, tempo and flow effects stay); xmp and openmpt mute the others.
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dsmf_writer.h"
#include "file_io.h"
#include "kit/audio_out.h"
#include "kit/kit.h"
#include "song_builder.h"
#include "tracker_import.h"

namespace {

// Turns one song file into a WAV through the player named on the command line. main parses the
// options, reads the file and calls one of the three Render functions, which share a contract:
// true with interleaved stereo samples in *pcm, or false with the reason in *why, which main
// prints before exiting with 1. RenderKit collects what the kit writes to Capture while a
// simulated clock runs to the requested length; the library renderers fill a buffer of that length
// and cut it to what they got. Wav then puts the header in front of the samples.
constexpr int kRate = 44100;

class Capture final : public qv::AudioOut {
 public:
  void Open(int) override {}
  // n counts frames, so 2 * n samples are copied, left and right in turn.
  void Write(const int16_t* f, size_t n) override { pcm.insert(pcm.end(), f, f + 2 * n); }
  void Close() override {}
  std::vector<int16_t> pcm;
};

std::vector<uint8_t> Wav(const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> w;
  // Writes the low n bytes of v, lowest first, so the file is little-endian on any machine.
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out the first 8 bytes of the file, so the 44-byte header counts as 36.
  // For 60 seconds bytes is 10,584,000 and this field 10,584,036.
  le(36 + bytes, 4);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  le(16, 4);
  // Format 1 is plain PCM; then come 2 channels, the rate, 176,400 bytes a second, 4 bytes a frame
  // and 16 bits a sample.
  le(1, 2);
  le(2, 2);
  le(kRate, 4);
  le(kRate * 4, 4);
  le(4, 2);
  le(16, 2);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  le(bytes, 4);
  for (int16_t s : pcm) le(static_cast<uint16_t>(s), 2);
  return w;
}

bool RenderKit(const std::vector<uint8_t>& file, const std::string& name, bool gus, int solo, double seconds,
               std::vector<int16_t>* pcm, std::string* why) {
  qv::music::TrackerImportOptions options;
  options.solo_channel = solo;
  qv::music::TrackerImport imported = qv::music::ImportTracker(file, name, options);
  if (!imported.ok()) {
    *why = imported.error;
    return false;
  }
  std::vector<uint8_t> dsmf;
  *why = qv::music::BuildDsmf(imported.song, {}, &dsmf);
  if (!why->empty()) return false;
  qv::kit_test::LoadedDsmf m;
  if (!qv::kit_test::ParseDsmf(dsmf, &m)) {
    *why = "the imported module does not read back";
    return false;
  }
  Capture out;
  int64_t now = 0;
  qv::KitEnvironment env;
  env.now_ns = [&] { return now; };
  env.audio = &out;
  qv::SoundConfig cfg;
  cfg.CardKind = gus ? 5 : 4;
  cfg.Port = gus ? 0x240 : 0x220;
  cfg.Irq = gus ? 5 : 7;
  cfg.Dma = gus ? 3 : 1;
  cfg.Rate = kRate;
  qv::Kit kit(env);
  if (kit.KitInit(cfg) != 0) {
    *why = "the kit does not start";
    return false;
  }
  for (qv::SampleHeader* s : m.module.samples)
    if (s != nullptr && s->length() > 0 && kit.KitAllocSample(s) != 0) {
      *why = "the card cannot hold the song's samples";
      return false;
    }
  kit.KitSetupVoices(m.module.header.channel_count(), m.module.header.master_volume());
  kit.KitPlayMusic(&m.module);
  const int64_t end = static_cast<int64_t>(seconds * 1e9);
  for (int64_t tick = 1; now < end; ++tick) {
    // Multiplying before dividing keeps rounding from adding up: tick 70 is exactly 1,000,000,000
    // ns, where 70 steps of 14,285,714 would give 999,999,980. The clamp makes the last poll land
    // on the requested end.
    now = std::min(end, tick * 1'000'000'000 / 70);
    kit.KitPoll();
  }
  // The kit holds a pointer to out, so the samples are taken only after it has been stopped and
  // shut down.
  kit.KitStopMusic();
  kit.KitDone();
  *pcm = std::move(out.pcm);
  return true;
}

bool RenderXmp(const std::vector<uint8_t>& file, int solo, double seconds, std::vector<int16_t>* pcm,
               std::string* why) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(file.data()), static_cast<long>(file.size())) != 0) {
    xmp_free_context(ctx);
    *why = "libxmp cannot load it";
    return false;
  }
  xmp_start_player(ctx, kRate, 0);
  // Channels count from 0 and a mute value of 1 silences. With solo negative nothing is muted; a
  // number beyond the song's channels mutes all of them.
  if (solo >= 0)
    for (int c = 0; c < XMP_MAX_CHANNELS; ++c) xmp_channel_mute(ctx, c, c == solo ? 0 : 1);
  const size_t frames = static_cast<size_t>(seconds * kRate);
  pcm->assign(frames * 2, 0);
  size_t done = 0;
  while (done < frames) {
    const size_t n = std::min<size_t>(frames - done, 4096);
    // With a loop count of 1 libxmp reports the end instead of repeating the song, so a short song
    // gives a short file.
    if (xmp_play_buffer(ctx, pcm->data() + 2 * done, static_cast<int>(n * 4), 1) != 0) break;
    done += n;
  }
  pcm->resize(done * 2);
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return true;
}

bool RenderOpenmpt(const std::vector<uint8_t>& file, int solo, double seconds, std::vector<int16_t>* pcm,
                   std::string* why) {
  openmpt_module* m = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr);
  if (m == nullptr) {
    *why = "libopenmpt cannot load it";
    return false;
  }
  if (solo >= 0) {
    // Muting through the interactive extension is not in the C interface of this
    // version: a solo render from libopenmpt is not offered.
    openmpt_module_destroy(m);
    *why = "libopenmpt renders no solo here";
    return false;
  }
  const size_t frames = static_cast<size_t>(seconds * kRate);
  pcm->assign(frames * 2, 0);
  size_t done = 0;
  while (done < frames) {
    const size_t n = std::min<size_t>(frames - done, 4096);
    const size_t got = openmpt_module_read_interleaved_stereo(m, kRate, n, pcm->data() + 2 * done);
    // A read may return fewer frames than asked; moving on by got puts the next block right
    // behind. No repeat count is set, so the song plays once and then 0 ends the loop.
    if (got == 0) break;
    done += got;
  }
  pcm->resize(done * 2);
  openmpt_module_destroy(m);
  return true;
}

constexpr const char* kUsage =
    "usage: song_render SONG --player kit|xmp|openmpt -o OUT.wav [--seconds N] [--card sb16|gus] [--solo CH]\n"
    "Renders a tracker module with the sound kit (through the importer), libxmp or libopenmpt\n"
    "as a 16-bit stereo WAV at 44100 Hz.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string song, player, out, card = "sb16";
  double seconds = 60;
  int solo = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // An option given last without its value matches none of these branches and falls to the usage
    // error, as does a second song name.
    if (a == "--player" && i + 1 < argc)
      player = argv[++i];
    else if (a == "-o" && i + 1 < argc)
      out = argv[++i];
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--card" && i + 1 < argc)
      card = argv[++i];
    else if (a == "--solo" && i + 1 < argc)
      solo = std::atoi(argv[++i]);
    else if (!a.empty() && a[0] != '-' && song.empty())
      song = a;
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // atof turns text that is not a number into 0, so --seconds abc is refused here too.
  if (song.empty() || out.empty() || (player != "kit" && player != "xmp" && player != "openmpt") || seconds <= 0 ||
      (card != "sb16" && card != "gus")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> file;
  std::string why;
  if (!qv::music::ReadFile(song, &file, &why)) {
    std::fprintf(stderr, "song_render: %s: cannot read: %s\n", song.c_str(), why.c_str());
    return 1;
  }
  std::vector<int16_t> pcm;
  const bool ok = player == "kit"   ? RenderKit(file, song, card == "gus", solo, seconds, &pcm, &why)
                  : player == "xmp" ? RenderXmp(file, solo, seconds, &pcm, &why)
                                    : RenderOpenmpt(file, solo, seconds, &pcm, &why);
  if (!ok) {
    std::fprintf(stderr, "song_render: %s: %s\n", song.c_str(), why.c_str());
    return 1;
  }
  if (!qv::music::WriteFile(out, Wav(pcm), &why)) {
    std::fprintf(stderr, "song_render: %s: cannot write: %s\n", out.c_str(), why.c_str());
    return 1;
  }
  // Prints the length rendered, which can be shorter than --seconds: 2,646,000 samples are
  // 1,323,000 frames, 30.0 s.
  std::printf("song_render: %s by %s: %.1f s to %s\n", song.c_str(), player.c_str(), pcm.size() / 2.0 / kRate,
              out.c_str());
  return 0;
}
