#pragma once

// POST /api/command: one command of the control core as JSON, parsed and carried out
// by the same code as every other caller's; what the web view answers.

#include <string>

#include "control.h"

// The HTTP status of carrying out the command in `body` (200, 400 for bad input, 403
// refused), with the reason when it is not 200. `answer`: a hue command's own answer,
// which the caller gives in place of the state.
unsigned RunCommand(CControl& control, const std::string& body, std::string& answer,
                    std::string& error);
// {"error":"..."}, the body of every refusal.
std::string ErrorJson(const std::string& error);
// The refusal of a command without the right token; the page asks for one when it sees
// "token":"needed".
std::string TokenErrorJson(bool given);
