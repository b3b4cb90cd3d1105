#pragma once

// The headers every answer of the web view carries, the HTTP library's own error
// answers included: no script or style but our own files, no framing, no forms, no
// guessing of types, no referrer.

struct MHD_Response;

// Adds them unless the answer has them already, so that each is there exactly once.
void SecureResponse(MHD_Response* response);
