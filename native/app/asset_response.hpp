#pragma once
// The answer to a request on the app's own scheme: an embedded file with the
// app's security headers, or "Not Found". The app and the web-view benchmark
// serve through this one function, so the benchmark measures what the app
// serves.

#include <webkit2/webkit2.h>

#include "native/app/assets.hpp"

namespace velmar::app {

// Finishes `request` with `asset` (200) or, when it is null, a plain-text
// 404. Either way with the content security policy, nosniff and no-store.
void respond_with_asset(WebKitURISchemeRequest* request, const Asset* asset);

}  // namespace velmar::app
