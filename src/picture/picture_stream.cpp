#include "picture/picture_stream.h"

#include <cstring>

#include "picture/graphics_mode.h"
#include "picture/lzw_decoder.h"
#include "platform/pc.h"

namespace qv {

namespace {
// Offsets within the stream (GIF layout).
constexpr uint16_t kScreenPackedField = 10;
constexpr uint16_t kColourTable = 13;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint16_t kImageDescriptorRest = 9;  // left, top, width, height, packed fields
}  // namespace

PictureSource PictureSourceFor(int32_t PictureNumber) {
  if (PictureNumber == 1) return {"QV-02.004", 121601};
  return {"QV-02.003", 269304};
}

HeapBuffer::HeapBuffer(Pc& pc, size_t size)
    : pc_(pc), size_(size), data_(static_cast<uint8_t*>(pc.heap.Allocate(size))) {}

HeapBuffer::~HeapBuffer() { pc_.heap.Release(data_, size_); }

void PictureStream::ReadBlock() {
  size_t got = 0;
  if (uint16_t e = PictureFile->Read(BlockBuffer, kBlockBytes, got)) pc.dos.RuntimeError(e, "ReadBlock");
  ReadPos = 0;
  BlockEnd = static_cast<uint16_t>(got);
  LastBlock = got < kBlockBytes;
}

void PictureStream::JoinSubBlocks() {
  uint16_t n = SubBlockLeft;
  SubBlockLeft = 0;
  uint16_t write = 0;
  // Every byte up to BlockEnd is framing or data, a length of 0 included: the decoder
  // stops at its end code before it reaches whatever follows the image.
  do {
    if (ReadPos + n > BlockEnd) {
      SubBlockLeft = static_cast<uint8_t>(n - (BlockEnd - ReadPos));
      n = BlockEnd - ReadPos;
    }
    std::memcpy(CodeBuffer + write, BlockBuffer + ReadPos, n);
    write += n;
    ReadPos += n;
    n = 0;
    if (ReadPos < BlockEnd) n = BlockBuffer[ReadPos++];
  } while (n != 0 || ReadPos != BlockEnd);
  CodeEnd = write;
}

void ShowPicture(Pc& pc, int32_t PictureNumber) {
  const PictureSource source = PictureSourceFor(PictureNumber);
  ShowPictureAt(pc, source.file_name, source.offset);
}

void ShowPictureAt(Pc& pc, std::string_view file_name, int64_t offset) {
  PictureStream s(pc);
  if (pc.dos.Open(file_name, OpenMode::kRead, s.PictureFile) != kOk ||
      s.PictureFile->Seek(offset, SeekFrom::kStart) != kOk) {
    // Still in text mode here. The exit hooks release the timer and the sound.
    pc.console.WriteLn("Open error");
    pc.machine.Exit(0);
  }
  {
    HeapBuffer block(pc, kBlockBytes);
    if (!block) {
      // Without a buffer nothing is read: the screen stays blank.
      SetGraphicsMode(pc);
    } else {
      s.BlockBuffer = block.data();
      s.SubBlockLeft = 0;
      s.ReadBlock();
      // A stream that ends early is shown as far as it goes, without reading past BlockEnd.
      bool have_palette = false;
      if (s.BlockEnd > kScreenPackedField) {
        s.ColourBits = static_cast<uint8_t>((s.BlockBuffer[kScreenPackedField] & 7) + 1);
        s.ColourCount = static_cast<uint16_t>(1u << s.ColourBits);
        have_palette = s.BlockEnd >= kColourTable + 3 * s.ColourCount;
      }
      s.ReadPos = kColourTable;
      // The mode set resets the palette, so the palette comes after it.
      SetGraphicsMode(pc);
      if (have_palette) {
        LoadPalette(pc, s.BlockBuffer + s.ReadPos, s.ColourCount);
        s.ReadPos = static_cast<uint16_t>(s.ReadPos + 3 * s.ColourCount);
        // The introducer, the rest of the image descriptor and the minimum code size.
        if (s.ReadPos + 1 + kImageDescriptorRest + 1 <= s.BlockEnd) {
          uint8_t introducer = s.BlockBuffer[s.ReadPos++];
          if (introducer == kImageSeparator) {
            s.ReadPos += kImageDescriptorRest;
            DecodeImage(s);
          }
          // Anything else (an extension block, the trailer): nothing is drawn.
        }
      }
    }
  }
  if (uint16_t e = s.PictureFile->Close()) pc.dos.RuntimeError(e, "ShowPicture close");
}

}  // namespace qv
