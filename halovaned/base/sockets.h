#pragma once

// Blocking touches of the network with a deadline, for the secure channels (on threads of
// their own) and halovanectl: the clock of the deadlines, a wait for a socket, and a
// connected socket to a host. Never for the server's loop.

#include <cstdint>
#include <string>

// The monotonic clock in milliseconds.
int64_t NowMs();
// 1 when `fd` has one of `events` (POLLIN, POLLOUT), 0 when `deadlineMs` came first (a
// deadline already past: at once), -1 when it cannot be polled.
int WaitFor(int fd, short events, int64_t deadlineMs);
// A connected non-blocking socket to host:port, TCP or UDP (`datagram`), the name looked
// up here; -1 with the reason.
int ConnectTo(const std::string& host, int port, bool datagram, int64_t deadlineMs,
              std::string& error);
