#pragma once

// An effect's parameters as the user gave them, checked against the effect's list and
// completed with its defaults, for the effect's constructor to read by name.

#include <string>
#include <utility>
#include <vector>

#include "protocol.h"
#include "status.h"

using EffectParamText = std::vector<std::pair<std::string, std::string>>;

class CEffectParams {
 public:
  // False with a reason for the user: a key the effect lacks or gives twice, a value
  // that is no colour or number, or one out of its range.
  bool Parse(const _EffectInfo& info, const EffectParamText& given, std::string& error);

  // The value of a parameter the effect has; colours for "colour", numbers otherwise.
  protocol::_Rgb Colour(const std::string& name) const;
  double Number(const std::string& name) const;
  // Every parameter in force, in the effect's order, as text.
  const EffectParamText& Text() const { return m_text; }

 private:
  size_t Index(const std::string& name) const;

  const _EffectInfo* m_info = nullptr;
  EffectParamText m_text;
  std::vector<protocol::_Rgb> m_colours;
  std::vector<double> m_numbers;
};
