#pragma once

// This program's own operator new, which counts the allocations made while `g_counting`
// is set, the C++ library's containers' among them. It replaces the global one, so
// exactly one file of a test program includes it.

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

}  // namespace

__attribute__((noinline)) void* operator new(std::size_t size) {
  if (g_counting)
    g_allocations++;
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* p) noexcept {
  std::free(p);
}

__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
