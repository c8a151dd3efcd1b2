#pragma once
// The embedded web assets and the template set that every page is rendered from.

#include "internal/errors/error.h"
#include "internal/fs/fs.h"
#include "internal/tmpl/template.h"

namespace orvanta::web {

// WebTemplates gives the process-wide template set. It is filled once by
// InitializeWebTemplates at start-up and only read afterwards; start-up hands it to the
// pages, which render from the set they were given.
const tmpl::Set& WebTemplates();

// InitializeWebTemplates parses the embedded templates into WebTemplates, logging
// "Parsing template: <path>" for each file, and gives the first error.
Status InitializeWebTemplates();

// parseWebTemplates walks the embedded templates/ directory in byte order and parses every
// ".html" file into one set.
Result<tmpl::Set> parseWebTemplates();
// parseWebTemplatesFrom is the same walk over any tree (used by tests with broken files).
Result<tmpl::Set> parseWebTemplatesFrom(const fs::FS& tree);

// GetStaticFS gives the embedded tree rooted at static/.
Result<fs::FS> GetStaticFS();

}  // namespace orvanta::web
