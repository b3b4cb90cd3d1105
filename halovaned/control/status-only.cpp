/*
 * Refuses every command with a fixed reason, whether it comes parsed or as JSON text; neither
 * function reads or changes the command.
 */
#include "status-only.h"

EControlResult CStatusOnlyControl::Execute(const _Command& command, std::string& error) {
  (void)command;
  error = "this server has no control core: it shows the lights and changes nothing";
  return EControlResult::kRefused;
}

bool ParseCommandJson(const std::string& text, _Command& command, std::string& error) {
  (void)text, (void)command;
  error = "this server has no control core: it takes no commands";
  return false;
}
