// The disk map previews its items with the program's one file preview.
#pragma once

#include "screens/preview/FilePreview.h"

namespace kestrova::app {

using OrbiscopePreview = FilePreview;

} // namespace kestrova::app
