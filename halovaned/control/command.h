#pragma once

// One command of the control core. Every caller speaks it: halovanectl over the light
// protocol (`CONTROL JSON`), the web view's POST /api/command and MQTT all make a
// _Command and hand it to CControl::Execute, so each operation exists once.

#include <string>
#include <utility>
#include <vector>

#include "protocol.h"

// The command names; fixed, scripts use them.
//   status | on | off | toggle | brightness | colour | effect | effects | clear | reload
//   | device | locate | pattern | calibrate | hue
struct _Command {
  std::string command;
  int percent = -1;    // brightness: 0 to 100
  protocol::_Rgb rgb;  // colour
  int priority = 64;   // colour, effect; clear: -1 clears every control source
  double seconds = 0;  // colour, effect: the time limit, 0 for none; locate, pattern: how long
  // effect: its name; device, calibrate: the device's; locate: the light's; pattern: its own
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;  // effect: KEY=VALUE, as text
  bool enable = true;                                       // device: on or off
  // The fade of the change in seconds, -1 for the lights file's; not in the JSON form:
  // MQTT's transition sets it.
  double fade = -1;
  // calibrate: the keys given (red, green, blue, gamma, min); the others stay as they are
  std::vector<std::pair<std::string, double>> values;
  std::string action;  // hue: pair or areas
  std::string bridge;  // hue: HOST[:PORT]
};

// How long locate and pattern show when not told.
const double kLocateSeconds = 5;
const double kPatternSeconds = 60;

// The JSON form, e.g. {"command":"brightness","percent":40},
// {"command":"colour","rgb":"ff8800","priority":64,"seconds":0},
// {"command":"effect","name":"candle","params":{"colour":"ff9329"}},
// {"command":"device","name":"tv","enabled":false}, {"command":"locate","name":"top-3"},
// {"command":"calibrate","name":"tv","red":0.9,"gamma":2.2},
// {"command":"hue","action":"pair","bridge":"192.168.1.20"}. False with a reason for the
// user.
bool ParseCommandJson(const std::string& text, _Command& command, std::string& error);
// The same object, on one line of printable ASCII.
std::string CommandJson(const _Command& command);

// What a command's values may be, for every caller: the JSON's reader and halovanectl
// check here before they send, the server before it carries a command out. False with a
// reason for the user: an unknown command, a value out of range, a name that is no name.
bool CheckCommand(const _Command& command, std::string& error);
const int kMaxPriority = 255;              // priorities are 0 to this, lower wins
const double kMaxSeconds = 86400.0 * 365;  // a time limit of at most a year
const double kMaxFade = 60;                // a fade of at most a minute

// Six hex digits "rrggbb", either case; and back, in lower case.
bool ParseHexColour(const std::string& text, protocol::_Rgb& rgb);
std::string HexColour(const protocol::_Rgb& rgb);
