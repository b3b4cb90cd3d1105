// Loaded by runtime_test: a static object whose destructor reports, and a throw.
#include <stdexcept>
#include <string>

namespace {

void (*g_onDestroy)() = nullptr;

struct Witness {
  ~Witness() {
    if (g_onDestroy)
      g_onDestroy();
  }
};

Witness g_witness;

}  // namespace

extern "C" void RuntimeModuleOnDestroy(void (*callback)()) {
  g_onDestroy = callback;
}

extern "C" void RuntimeModuleThrow() {
  throw std::runtime_error(std::string("thrown in the module"));
}
