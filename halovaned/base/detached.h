#pragma once

// A thread nobody joins: it ends by itself, holding what it needs alive.

// Runs `run(argument)` on a new detached thread; false when none can be had.
bool StartDetached(void* (*run)(void*), void* argument);
