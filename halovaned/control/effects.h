#pragma once

// The effects the server computes itself, at its output rate: rainbow, colour-cycle,
// breathe, candle, mood and chase. Each has a few named parameters with defaults.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol.h"
#include "status.h"

class CEffect {
 public:
  virtual ~CEffect() = default;
  // The colours at `us` microseconds since the effect started, one per light in the
  // lights file's order (which is a layout's strip order). `out` has one entry per
  // light already; an effect allocates nothing here.
  // Lights beyond the effect's own count are black; lights it has beyond `out` are left
  // out.
  virtual void Render(int64_t us, std::vector<protocol::_Rgb>& out) = 0;

  // Every parameter in force, the defaults among them, as text in the effect's order.
  const std::vector<std::pair<std::string, std::string>>& Params() const { return m_params; }

 protected:
  CEffect() = default;
  explicit CEffect(std::vector<std::pair<std::string, std::string>> params)
      : m_params(std::move(params)) {}

 private:
  std::vector<std::pair<std::string, std::string>> m_params;
};

// Every effect with its parameters and their defaults, in a fixed order.
const std::vector<_EffectInfo>& EffectList();

// The effect `name` for these lights with the parameters given (the others at their
// defaults). Null with a reason for the user on an unknown name, an unknown key or a
// value out of range.
std::unique_ptr<CEffect> MakeEffect(const std::string& name,
                                    const std::vector<std::pair<std::string, std::string>>& params,
                                    const std::vector<protocol::_Light>& lights,
                                    std::string& error);
