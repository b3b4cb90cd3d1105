#pragma once

// The lights of a strip that runs round the screen, described the way people describe
// their strip: "layout top=T right=R bottom=B left=L [start=CORNER] [direction=DIR]
// [offset=K] [depth=D] [gap=G|EDGE:FIRST..LAST,...]".

#include <string>
#include <vector>

#include "protocol.h"

// Makes the lights of a layout line (its words, "layout" first) in strip order; false
// with the reason.
bool ParseLayout(const std::vector<std::string>& words, std::vector<protocol::_Light>& lights,
                 std::string& error);
