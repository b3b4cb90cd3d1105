#pragma once

// Text from a file shown in a message: control bytes (a terminal's escapes among them),
// the C1 controls and bytes that are no UTF-8 come out as \xNN, so that a message can
// neither move the cursor nor recolour the terminal it is read on.

#include <string>

std::string Printable(const std::string& text);
