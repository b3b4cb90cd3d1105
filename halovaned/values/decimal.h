#pragma once

// Decimals as users write them: an effect's parameters, a device's calibration.

#include <string>

// A plain decimal: an optional '-', digits, and an optional '.' with more digits; in any
// locale.
bool ParseDecimal(const std::string& text, double& value);
// A value as the user would write it back: "0.25", "30", "-6".
std::string DecimalText(double value);
