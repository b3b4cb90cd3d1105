#pragma once

// Black bars round the picture (a film letterboxed or pillarboxed), found in the cells of
// each send, and the border the lights are laid inside once one has held long enough.

#include <vector>

#include "options.h"
#include "protocol.h"

// Rows of cells at the top and bottom, columns at the left and right.
struct _Border {
  int top = 0, bottom = 0, left = 0, right = 0;

  bool operator==(const _Border& o) const {
    return top == o.top && bottom == o.bottom && left == o.left && right == o.right;
  }
  bool operator!=(const _Border& o) const { return !(*this == o); }
};

class CBlackBorder {
 public:
  // A frame with at most one lit cell in this many is taken as black: what a fade leaves
  // lit, a logo or a line of text, tells nothing about the film's bars.
  static constexpr int kBlackShare = 64;

  // True when the border in force changed (switched off, it is none).
  bool SetOptions(const _BorderOptions& options);
  // The border in force after this send's cells (row by row); true when it changed.
  bool Update(const std::vector<protocol::_Rgb>& cells, int width, int height);
  // A new scan range: nothing seen yet, no border.
  void Reset();
  const _Border& InForce() const { return m_inForce; }
  const _BorderOptions& Options() const { return m_options; }

 private:
  // The black rows and columns at each edge; false when every cell is black.
  bool Edges(const protocol::_Rgb* cells, int width, int height, _Border& edges) const;
  // Whether at most one cell in kBlackShare is lit; every lit cell lies inside `edges`.
  bool NearlyBlack(const protocol::_Rgb* cells, int width, int height, const _Border& edges) const;

  _BorderOptions m_options;
  unsigned int m_limit = 25;  // a channel at most this is black
  _Border m_inForce;
  _Border m_pending;
  int m_count = 0;  // sends in a row that showed m_pending
};
