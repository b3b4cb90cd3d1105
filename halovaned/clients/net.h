#pragma once

// The server's sockets: listening, accepting, and non-blocking sends that never raise
// SIGPIPE.

#include <sys/socket.h>

#include <string>

// A listening TCP socket on host:port (port 0: the system chooses); -1 with a text.
int ListenOn(const std::string& host, int port, std::string& error);
// "ADDRESS:PORT" of a socket's own end (`peer` false) or of the other end.
std::string SocketName(int fd, bool peer);
// "ADDRESS:PORT" of a socket address, "[ADDRESS]:PORT" for IPv6; "?" when it is none.
std::string AddressText(const sockaddr* address, socklen_t size);
// The next waiting connection, non-blocking, and its peer's address as it was when it
// was taken; -1 when none is taken, `error` 0 when none is waiting, else the system's
// reason.
int AcceptOne(int listener, int& error, sockaddr_storage& peer);
// Sends what it can without blocking; the bytes sent, or -1 when the link is gone.
long SendSome(int fd, const char* data, size_t size);
// Reads what is there; the bytes read, 0 at the end of the stream, -1 for nothing yet,
// -2 when the link broke.
long ReceiveSome(int fd, char* buffer, size_t size);
void CloseSocket(int fd);

// The address of a socket's own end (`peer` false) or of the other end; false when the
// system cannot tell.
bool SocketAddress(int fd, bool peer, sockaddr_storage& address);
