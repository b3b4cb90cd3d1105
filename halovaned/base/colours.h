#pragma once

// A frame's colours where they lie, one a light in the lights file's order, and the
// storage a client's frame is read into. A frame is handed on by reference: from where it
// was read to the mixer and every output, nothing copies the whole of it on the way.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "protocol.h"

struct _Colours {
  const protocol::_Rgb* data = nullptr;  // null: no frame
  size_t size = 0;

  _Colours() = default;
  _Colours(const protocol::_Rgb* at, size_t count) : data(at), size(count) {}
  _Colours(const std::vector<protocol::_Rgb>& colours)  // NOLINT: a view of them
      : data(colours.data()), size(colours.size()) {}
  const protocol::_Rgb& operator[](size_t i) const { return data[i]; }
  const protocol::_Rgb* begin() const { return data; }
  const protocol::_Rgb* end() const { return data + size; }
};

// A client's frame in the bytes it came in: the storage goes from the client's line
// buffer to the client and on to the mixer by swapping, and comes back the same way.
struct _FrameBytes {
  std::vector<char> storage;
  size_t at = 0;    // where the colours start
  size_t size = 0;  // how many

  _Colours Colours() const {
    return {reinterpret_cast<const protocol::_Rgb*>(storage.data() + at), size};
  }
  // A frame that came otherwise (as text).
  void Assign(const std::vector<protocol::_Rgb>& colours) {
    storage.resize(std::max(storage.size(), sizeof(protocol::_Rgb) * colours.size()));
    std::memcpy(storage.data(), colours.data(), sizeof(protocol::_Rgb) * colours.size());
    at = 0;
    size = colours.size();
  }
  void swap(_FrameBytes& other) {
    storage.swap(other.storage);
    std::swap(at, other.at);
    std::swap(size, other.size);
  }
};
