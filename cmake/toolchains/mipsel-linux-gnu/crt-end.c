// Linked last into every program and library of the receiver build: the end mark of the
// unwind tables, for an unwinder that walks them rather than use their index.
static const int kFrameEnd[1] __attribute__((used, section(".eh_frame"), aligned(4))) = {0};
