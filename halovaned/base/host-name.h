#pragma once

// This machine's name, as the system gives it; empty when it gives none.

#include <string>

std::string HostName();
