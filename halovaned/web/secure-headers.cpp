#include "secure-headers.h"

#include <microhttpd.h>

#ifndef HALOVANE_MHD_STATIC
#include <dlfcn.h>
#endif

namespace {

const char* const kPolicy =
    "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace

void SecureResponse(MHD_Response* response) {
  if (!response || MHD_get_response_header(response, "X-Content-Type-Options"))
    return;
  MHD_add_response_header(response, "Content-Security-Policy", kPolicy);
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
}

// The library makes its error answers (400, 413, 431, ...) from a buffer and offers no
// hook for their headers, so that one call is taken over: statically linked through the
// linker's --wrap, dynamically by defining it here ahead of the shared library.
extern "C" {
#ifdef HALOVANE_MHD_STATIC
MHD_Response* __real_MHD_create_response_from_buffer(size_t size, void* buffer,
                                                     enum MHD_ResponseMemoryMode mode);

MHD_Response* __wrap_MHD_create_response_from_buffer(size_t size, void* buffer,
                                                     enum MHD_ResponseMemoryMode mode) {
  MHD_Response* response = __real_MHD_create_response_from_buffer(size, buffer, mode);
  SecureResponse(response);
  return response;
}
#else
MHD_Response* MHD_create_response_from_buffer(size_t size, void* buffer,
                                              enum MHD_ResponseMemoryMode mode) {
  using Create = MHD_Response* (*)(size_t, void*, enum MHD_ResponseMemoryMode);
  static Create real =
      reinterpret_cast<Create>(dlsym(RTLD_NEXT, "MHD_create_response_from_buffer"));
  MHD_Response* response = real ? real(size, buffer, mode) : nullptr;
  SecureResponse(response);
  return response;
}
#endif
}
