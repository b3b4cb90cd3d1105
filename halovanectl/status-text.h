#pragma once

// The server's state, as its JSON gives it, in lines for a person.

#include <string>

#include "json-value.h"

std::string StatusText(const CJsonValue& state);
std::string EffectsText(const CJsonValue& state);
