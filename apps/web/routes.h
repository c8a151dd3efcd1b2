#pragma once
// The console's route table.

#include "internal/fs/fs.h"
#include "internal/http/router.h"

namespace orvanta::app {

// RegisterRoutes builds the whole route table on router. Routes are tried in this order;
// the first whose path and method both match takes the request. Static files, sign-in and
// sign-out need no session; every other route passes the authentication gate.
void RegisterRoutes(http::Router& router, const fs::FS& staticFS);

}  // namespace orvanta::app
