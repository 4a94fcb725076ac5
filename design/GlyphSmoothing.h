// How Qt Quick smooths the edges of text and symbol glyphs. Its distance-field text defaults to
// sub-pixel smoothing on desktop OpenGL, which fringes the large module symbols (70 to 120 pixels
// tall) with colour; grey-scale smoothing keeps every edge the glyph's own colour.
#pragma once

namespace kestrova::design {

// Before the first window exists: asks for grey-scale smoothing, unless the environment already
// names a mode (QSG_DISTANCEFIELD_ANTIALIASING), which is left as the user set it.
void useGreyscaleGlyphSmoothing();

} // namespace kestrova::design
