#pragma once

// The web view's JSON: the state of /api/state, the status and the colours of the
// event stream.

#include <string>
#include <vector>

#include "output.h"
#include "protocol.h"
#include "rates.h"
#include "status.h"

// The server, its clients and devices; with `lights` non-null the lights as well, each
// with its region and the colour the driver sent last (null when none drives).
std::string StateJson(const _Status& status, const CRates& rates, int streams,
                      const std::vector<protocol::_Light>* lights);
// One output frame: {"t": seconds, "priority": P, "colours": "rrggbbrrggbb..."}, six
// lower-case hex digits a light in the configuration's order.
std::string ColoursJson(const _Frame& frame);
void AppendColoursJson(std::string& out, const _Frame& frame);
