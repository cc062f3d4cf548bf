#pragma once
// The chat's own streaming POST over libcurl. The body is read chunk by
// chunk through the write callback, and a stop asked for while the provider
// sends nothing is seen by the progress callback, which libcurl calls about
// once a second even on a silent connection.
#include "ai/provider.h"

namespace vantorell::chat {

// Sends request (a POST with its JSON body) with a fresh handle. on_body
// gets the body of a reply below 400; an error reply's body is collected in
// the result. Returning false from on_body, or true from cancelled, ends the
// transfer (reported as Kind::Cancelled).
ai::HttpResult post_streaming(const ai::HttpRequest& request);

}  // namespace vantorell::chat
