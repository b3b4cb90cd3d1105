#pragma once

// A stand-in for the control core while this tree has none: it shows the server's
// state and refuses every command. The control core replaces it.

#include "control.h"

class CStatusOnlyControl : public CControl {
 public:
  explicit CStatusOnlyControl(const CStatusSource& source) : m_source(source) {}
  EControlResult Execute(const _Command& command, std::string& error) override;
  void Status(_Status& status) const override { m_source.Status(status); }
  uint64_t Changes() const override { return 0; }

 private:
  const CStatusSource& m_source;
};
