// The process's one FreeType library, shared by the files of this folder. Creating and
// destroying faces and rendering through the library's rasteriser take the lock.
#pragma once

#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace platform::text {

std::mutex& fontLibraryLock();
FT_Library fontLibrary();  // nullptr when FreeType could not start

}  // namespace platform::text
