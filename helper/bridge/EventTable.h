#pragma once
// The dispatcher's event table as data: one row per movie event name (lower case), with what
// the row runs, what argument it passes and what follows it.

#include <string_view>
#include <variant>

#include "helper/bridge/Helper.h"

namespace mirovale {

// The literal event name of the movie's first request after it has loaded.
inline constexpr std::string_view kStartupEventName = "startup";

struct EventRow {
  using NoArgument = bool (Helper::*)();
  using ValueArgument = bool (Helper::*)(const MovieValue&);
  using FlagArgument = bool (Helper::*)(bool);

  // What the handler receives.
  enum class Argument {
    None,            // nothing
    Value,           // the event's value
    LessonsPath,     // the path of "lessons.mrz" in the resources folder
    Yes,             // the fixed flag YES
    No,              // the fixed flag NO
    TrueUnlessFalse  // NO when the value is exactly "false", else YES
  };
  // What runs after the handler.
  enum class Then {
    Nothing,
    Quit,                  // `quit`; the result stays the handler's
    QuitWhenYes,           // `quit` when the handler answered YES
    ActivateWhenYes,       // `activateFlash` when the handler answered YES
    ActivateAlways         // `activateFlash` whatever the result
  };
  // A condition for running the handler at all; without it the result is NO.
  using Guard = bool (Helper::*)() const;

  std::string_view name;
  std::variant<NoArgument, ValueArgument, FlagArgument> handler;
  Argument argument = Argument::None;
  Then then = Then::Nothing;
  Guard guard = nullptr;
};

// The flag a row with a fixed or derived flag passes for that value.
bool flagArgument(const EventRow& row, const MovieValue& value);

// The row for a lower-cased event name, or nothing.
const EventRow* findEventRow(std::string_view lowerCaseName);
// Every row, for tests and documentation.
const std::vector<EventRow>& eventTable();

}  // namespace mirovale
