#include "effects.h"

#include "effect-kinds.h"

namespace {

const std::vector<_EffectKind>& Kinds() {
  static const std::vector<_EffectKind> kinds = {RainbowKind(), ColourCycleKind(), BreatheKind(),
                                                 CandleKind(),  MoodKind(),        ChaseKind()};
  return kinds;
}

}  // namespace

const std::vector<_EffectInfo>& EffectList() {
  static const std::vector<_EffectInfo> list = [] {
    std::vector<_EffectInfo> infos;
    for (const _EffectKind& kind : Kinds())
      infos.push_back(kind.info);
    return infos;
  }();
  return list;
}

std::unique_ptr<CEffect> MakeEffect(const std::string& name,
                                    const std::vector<std::pair<std::string, std::string>>& params,
                                    const std::vector<protocol::_Light>& lights,
                                    std::string& error) {
  for (const _EffectKind& kind : Kinds()) {
    if (kind.info.name != name)
      continue;
    CEffectParams parsed;
    if (!parsed.Parse(kind.info, params, error))
      return nullptr;
    return kind.make(parsed, lights.size());
  }
  std::string names;
  for (const _EffectKind& kind : Kinds())
    names += (names.empty() ? "" : ", ") + kind.info.name;
  error = "unknown effect " + protocol::Quote(name) + " (the effects: " + names + ")";
  return nullptr;
}
