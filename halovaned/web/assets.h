#pragma once

// The page, its style and its scripts, compiled into the server (web-assets.cpp is made
// from web/page/ at build time): it works on a LAN without the internet. Each file is
// kept gzip-compressed and sent so (Content-Encoding: gzip).

#include <cstddef>

struct _Asset {
  const char* path;  // "/" for index.html, else "/" and the file's name
  const char* type;  // Content-Type
  const unsigned char* data;
  size_t size;
};

extern const _Asset kWebAssets[];
extern const size_t kWebAssetCount;
