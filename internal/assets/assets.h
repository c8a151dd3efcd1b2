#pragma once
// The web asset files (static/ and templates/) built into the program.

#include "internal/fs/fs.h"

namespace orvanta::assets {

// Tree gives the embedded file tree; its paths start with "static/" or "templates/".
const fs::FS& Tree();

}  // namespace orvanta::assets
