#pragma once

// GET and PUT /api/config: the lights file as it is, and a new one in its place, through
// the control core as every caller's change goes; what the web view answers, without HTTP.

#include <string>

#include "control.h"

struct _ConfigAnswer {
  unsigned status = 200;
  std::string body;  // GET: the file; a refusal: its JSON; a PUT that wrote it: empty
  std::string tag;   // the ETag of the file as it is now, when it is known
};

_ConfigAnswer ReadConfigAnswer(const CControl& control);
// `ifMatch`: the If-Match the request came with, empty for none.
_ConfigAnswer SaveConfigAnswer(CControl& control, const std::string& body,
                               const std::string& ifMatch);
