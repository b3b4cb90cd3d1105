#pragma once

// A small JSON reader for the payloads MQTT brings: a whole text into a tree, with a
// depth limit, so that a hostile payload costs no more than its size.

#include <string>
#include <utility>
#include <vector>

struct _JsonValue {
  enum EKind { kNull, kBool, kNumber, kString, kArray, kObject };
  EKind kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<_JsonValue> items;                            // an array's
  std::vector<std::pair<std::string, _JsonValue>> members;  // an object's, in order

  // The member called `name`, or null when there is none (or this is no object).
  const _JsonValue* Find(const std::string& name) const;
};

// False with the reason when `text` is not one JSON value (and only white space after
// it), or nests deeper than 16.
bool ReadJson(const std::string& text, _JsonValue& value, std::string& error);
