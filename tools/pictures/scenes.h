// The two pictures of the sample issue, drawn by program.
#pragma once

#include "image.h"
#include "lettering.h"

namespace pictures {

// Title picture: a sunset over a lake between voxel mountains, chrome issue lettering.
Image RenderIntro(const Font16& font);
// Reward for the quiz: the walrus on its ice floe under the northern lights.
Image RenderHidden(const Font16& font);

}  // namespace pictures
