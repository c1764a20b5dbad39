#pragma once
// A scheme answer (native/app/scheme_answer.hpp) as WebKitGTK's response.

#include <webkit2/webkit2.h>

#include "native/app/scheme_answer.hpp"

namespace velmar::app {

// Finishes `request` with `answer`: its status, bytes and headers.
void respond(WebKitURISchemeRequest* request, const SchemeAnswer& answer);

}  // namespace velmar::app
