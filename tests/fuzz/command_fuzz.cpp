// Commands from outside under libFuzzer: whatever the bytes, the JSON reader ends in
// bounded time without a fault, and a command it takes writes back as JSON that reads
// as the same command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command.h"
#include "json-value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CJsonValue value;
  std::string error;
  CJsonValue::Parse(text, value, error);
  _Command command;
  if (!ParseCommandJson(text, command, error))
    return 0;
  const std::string json = CommandJson(command);
  _Command back;
  if (!ParseCommandJson(json, back, error) || CommandJson(back) != json)
    std::abort();
  for (char c : json)
    if (c < 0x20 || c > 0x7e)
      std::abort();
  return 0;
}
