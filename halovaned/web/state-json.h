#pragma once

// The web view's JSON: the state of /api/state and the status of the event stream.

#include <string>
#include <vector>

#include "protocol.h"
#include "rates.h"
#include "status.h"

// The control core's state (ControlJson) and the web view's: the output's frames per
// second, the browsers watching, whether commands need the token (never the token
// itself), the light list's generation (it moves when a reload changes the lights, so
// that a page redraws them) and each client's frames per second; with `lights` non-null
// the lights as well, each with its region and the colour shown last (null when nothing
// drives).
std::string StateJson(const _Status& status, const CRates& rates, int streams,
                      const std::vector<protocol::_Light>* lights, bool tokenNeeded = false,
                      unsigned lightList = 0);
