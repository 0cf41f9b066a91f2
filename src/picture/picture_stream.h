// Full-screen 256-colour pictures stored as GIF streams at fixed offsets in data files.
#pragma once
#include <cstdint>

namespace qv {

struct Pc;

// Shows picture PictureNumber (1: the hidden picture, any other: the intro picture) on
// the 320x200 256-colour screen and returns with the graphics mode still on.
void ShowPicture(Pc& pc, int32_t PictureNumber);

}  // namespace qv
