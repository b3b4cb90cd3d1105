#include "layout.h"

#include <algorithm>
#include <map>

#include "fraction.h"

namespace {

// The edges in clockwise order, each as a strip running clockwise passes it.
enum { kTop, kRight, kBottom, kLeft };
const char* const kEdgeNames[4] = {"top", "right", "bottom", "left"};
const char* const kCorners[4] = {"top-left", "top-right", "bottom-right", "bottom-left"};

// k / n of the picture in millionths, rounded to the nearest.
int Share(long long k, long long n) {
  return static_cast<int>((2 * k * protocol::kScale + n) / (2 * n));
}

// The region of segment `k` of `n` along an edge, counted from the top or the left.
protocol::_Region Segment(int edge, int k, int n, int depth) {
  const int from = Share(k, n), to = Share(k + 1, n);
  switch (edge) {
    case kTop:
      return {from, 0, to, depth};
    case kBottom:
      return {from, protocol::kScale - depth, to, protocol::kScale};
    case kLeft:
      return {0, from, depth, to};
    default:
      return {protocol::kScale - depth, from, protocol::kScale, to};
  }
}

// "0.15", "0.15,0.1" (top and bottom, then the sides) or "T,R,B,L", as for margins.
bool ParseDepths(const std::string& text, int depths[4]) {
  std::vector<int> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    int value = 0;
    if (!ParseFraction(text.substr(start, comma - start), value) || value == 0)
      return false;
    values.push_back(value);
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  if (values.size() == 1)
    values.assign(4, values[0]);
  else if (values.size() == 2)
    values = {values[0], values[1], values[0], values[1]};
  else if (values.size() != 4)
    return false;
  for (int i = 0; i < 4; i++)
    depths[i] = values[static_cast<size_t>(i)];
  return true;
}

bool ParseCount(const std::string& text, int& count) {
  long long value = 0;
  if (!protocol::ParseInt(text, 0, protocol::kMaxLights, value))
    return false;
  count = static_cast<int>(value);
  return true;
}

// "EDGE:FIRST..LAST" or "EDGE:PLACE": places counted along the edge in strip order from 1.
bool ParseGapRange(const std::string& text, int& edge, int& first, int& last) {
  const size_t colon = text.find(':');
  for (edge = 0; edge < 4 && text.compare(0, colon, kEdgeNames[edge]) != 0; edge++) {
  }
  if (edge == 4 || colon == std::string::npos)
    return false;
  const std::string places = text.substr(colon + 1);
  const size_t dots = places.find("..");
  if (!ParseCount(places.substr(0, dots), first))
    return false;
  last = first;
  return dots == std::string::npos || ParseCount(places.substr(dots + 2), last);
}

// Marks the places of a gap key's list ("4", "bottom:9..12,top:1..2") in `skip`, one
// flag a place along each edge in strip order; false with the reason.
bool ParseGaps(const std::string& text, const int counts[4], std::vector<bool> skip[4],
               std::string& error) {
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma - start);
    int edge = kBottom, first = 0, last = 0;
    if (item.find(':') == std::string::npos) {
      // The middle G places of the bottom, for a TV's foot; an odd rest puts the extra
      // LED after the gap.
      int gap = 0;
      if (!ParseCount(item, gap) || gap > counts[kBottom]) {
        error = "layout: gap \"" + item + "\" must be a number of bottom lights 0 to " +
                std::to_string(counts[kBottom]) + ", or EDGE:FIRST..LAST";
        return false;
      }
      first = (counts[kBottom] - gap) / 2 + 1;
      last = first + gap - 1;
    } else if (!ParseGapRange(item, edge, first, last) || first < 1 || first > last ||
               last > counts[edge]) {
      error = "layout: gap \"" + item +
              "\" must be EDGE:FIRST..LAST (or EDGE:PLACE), EDGE top, right, bottom or left, "
              "its places counted from 1 where the strip reaches the edge" +
              (edge < 4 ? std::string(", 1 to ") + std::to_string(counts[edge]) + " on the " +
                              kEdgeNames[edge]
                        : std::string());
      return false;
    }
    for (int place = first; place <= last; place++) {
      if (skip[edge][static_cast<size_t>(place - 1)]) {
        error = "layout: gap \"" + item + "\": place " + std::to_string(place) + " of the " +
                kEdgeNames[edge] + " is in a gap already";
        return false;
      }
      skip[edge][static_cast<size_t>(place - 1)] = true;
    }
    if (comma == std::string::npos)
      return true;
    start = comma + 1;
  }
}

}  // namespace

bool ParseLayout(const std::vector<std::string>& words, std::vector<protocol::_Light>& lights,
                 std::string& error) {
  const std::string usage =
      "a layout is \"layout top=T right=R bottom=B left=L [start=CORNER] "
      "[direction=clockwise|counterclockwise] [offset=K] [depth=D] [gap=G|EDGE:FIRST..LAST,...]\"";
  std::map<std::string, std::string> keys;
  std::vector<std::string> gaps;  // the one key that may come again: its lists add up
  for (size_t i = 1; i < words.size(); i++) {
    const size_t equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0) {
      error = usage;
      return false;
    }
    const std::string key = words[i].substr(0, equals);
    if (key == "gap")
      gaps.push_back(words[i].substr(equals + 1));
    else if (!keys.emplace(key, words[i].substr(equals + 1)).second) {
      error = "layout: " + key + " is given twice";
      return false;
    }
  }
  int counts[4] = {0, 0, 0, 0};
  for (int edge = 0; edge < 4; edge++) {
    const auto found = keys.find(kEdgeNames[edge]);
    if (found == keys.end()) {
      error = usage;
      return false;
    }
    if (!ParseCount(found->second, counts[edge])) {
      error = std::string("layout: ") + kEdgeNames[edge] + " \"" + found->second +
              "\" is not a number of lights 0 to " + std::to_string(protocol::kMaxLights);
      return false;
    }
    keys.erase(found);
  }
  int start = 0;
  bool clockwise = true;
  int depths[4] = {150000, 150000, 150000, 150000};
  const std::string* offset = nullptr;
  for (const auto& key : keys) {
    const std::string& value = key.second;
    if (key.first == "start") {
      for (start = 0; start < 4 && value != kCorners[start]; start++) {
      }
      if (start == 4) {
        error = "layout: start \"" + value +
                "\" must be top-left, top-right, bottom-left or bottom-right";
        return false;
      }
    } else if (key.first == "direction") {
      if (value != "clockwise" && value != "counterclockwise") {
        error = "layout: direction \"" + value + "\" must be clockwise or counterclockwise";
        return false;
      }
      clockwise = value == "clockwise";
    } else if (key.first == "depth") {
      if (!ParseDepths(value, depths)) {
        error = "layout: depth \"" + value +
                "\" must be one fraction above 0 and at most 1 with at most six decimals, or "
                "two (top and bottom, sides) or four (top, right, bottom, left) of them "
                "separated by commas";
        return false;
      }
    } else if (key.first == "offset") {
      offset = &value;  // once the lights are counted
    } else {
      error = "layout: unknown key \"" + key.first +
              "\" (keys are top, right, bottom, left, start, direction, offset, depth, gap)";
      return false;
    }
  }
  std::vector<bool> skip[4];
  for (int edge = 0; edge < 4; edge++)
    skip[edge].assign(static_cast<size_t>(counts[edge]), false);
  for (const std::string& gap : gaps)
    if (!ParseGaps(gap, counts, skip, error))
      return false;

  // From the start corner the strip passes the edges in turn; on each it runs the way
  // it goes round, which clockwise is left to right along the top and top to bottom
  // down the right.
  std::vector<protocol::_Light> made;
  for (int turn = 0; turn < 4; turn++) {
    const int edge = clockwise ? (start + turn) % 4 : (start + 7 - turn) % 4;
    const int n = counts[edge];
    const bool forward = (edge == kTop || edge == kRight) == clockwise;
    int number = 0;
    for (int step = 0; step < n; step++) {
      if (skip[edge][static_cast<size_t>(step)])
        continue;
      const int k = forward ? step : n - 1 - step;
      protocol::_Light light;
      light.name = std::string(kEdgeNames[edge]) + "-" + std::to_string(++number);
      light.region = Segment(edge, k, n, depths[edge]);
      made.push_back(light);
    }
  }
  if (made.empty()) {
    error = "layout: no lights";
    return false;
  }
  // A strip fed elsewhere than at the corner: the same lights, the wire's order turned.
  if (offset) {
    int k = 0;
    if (!ParseCount(*offset, k) || k >= static_cast<int>(made.size())) {
      error = "layout: offset \"" + *offset + "\" must be 0 to " + std::to_string(made.size() - 1) +
              ", the lights along the strip from its start";
      return false;
    }
    std::rotate(made.begin(), made.begin() + k, made.end());
  }
  lights = made;
  return true;
}
