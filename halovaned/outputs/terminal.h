#pragma once

// A terminal on one of the standard streams, opened a second time without blocking: a
// terminal that takes nothing (Ctrl-S, a stuck remote link) must never hold up the
// server. The second opening keeps the flag off the descriptor the shell shares with us.

#include <string>

class CTerminal {
 public:
  CTerminal() = default;
  ~CTerminal();
  CTerminal(const CTerminal&) = delete;
  CTerminal& operator=(const CTerminal&) = delete;

  // False with the reason when `fd` is no terminal or it cannot be opened again.
  bool Open(int fd, std::string& error);
  // Columns and rows; false when the terminal does not tell.
  bool Size(int& columns, int& rows) const;
  // Queues the text and writes as much as the terminal takes now.
  void Write(const std::string& text);
  // Writes more of what is queued; true once nothing is left.
  bool Drain();
  // Waits at most `timeoutMs` for the queue to go out.
  void Finish(int timeoutMs);
  bool Busy() const { return !m_queue.empty(); }
  size_t Queued() const { return m_queue.size(); }
  // A write failed for good (the terminal is gone): nothing more goes out.
  bool Broken() const { return m_broken; }
  int Fd() const { return m_fd; }

 private:
  int m_fd = -1;
  std::string m_queue;
  bool m_broken = false;
};
