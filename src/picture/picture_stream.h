// Full-screen 256-colour pictures stored as GIF streams at fixed offsets in data files.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dos.h"

namespace qv {

struct Pc;

// Shows picture PictureNumber (1: the hidden picture, any other: the intro picture) on
// the 320x200 256-colour screen and returns with the graphics mode still on.
void ShowPicture(Pc& pc, int32_t PictureNumber);
// The same for the stream that starts at `offset` of the file: how an issue read from its
// description shows its pictures.
void ShowPictureAt(Pc& pc, std::string_view file_name, int64_t offset);

// Where each picture lives: the stream starts at a fixed offset that nothing in the
// file points to.
struct PictureSource {
  const char* file_name;
  int64_t offset;
};
PictureSource PictureSourceFor(int32_t PictureNumber);

inline constexpr uint16_t kBlockBytes = 32768;

// A block of the heap, given back when the holder goes (on every path, the program's
// exit included).
class HeapBuffer {
 public:
  HeapBuffer(Pc& pc, size_t size);
  ~HeapBuffer();
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  uint8_t* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  Pc& pc_;
  size_t size_;
  uint8_t* data_;
};

// The state of one ShowPicture call: the open file, the block being read and the image
// data of that block without its sub-block framing. The LZW decoder reads through it.
struct PictureStream {
  explicit PictureStream(Pc& p) : pc(p) {}
  Pc& pc;
  std::unique_ptr<DosFile> PictureFile;
  uint8_t* BlockBuffer = nullptr;  // kBlockBytes raw stream bytes
  uint16_t ReadPos = 0;
  uint16_t BlockEnd = 0;
  bool LastBlock = false;
  uint8_t* CodeBuffer = nullptr;  // kBlockBytes of joined image data
  uint16_t CodeEnd = 0;
  uint8_t SubBlockLeft = 0;
  uint8_t ColourBits = 0;
  uint16_t ColourCount = 0;

  // Reads the next block of up to 32,768 bytes: ReadPos 0, BlockEnd the count read,
  // LastBlock when the count was short. A failed read is the run-time's error stop.
  void ReadBlock();
  // Copies BlockBuffer from ReadPos to BlockEnd into CodeBuffer without the sub-block
  // length bytes; a sub-block that the block's end cut off continues in the next call.
  void JoinSubBlocks();
};

}  // namespace qv
