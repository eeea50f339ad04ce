#pragma once
// The dispatcher's event table: one row per movie event name (lower case), with what the row
// runs, what argument it passes and what follows it. Each area registers its own rows at set-up,
// written as data with its member functions; the table binds them to the area.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mirovale {

// A received movie value: the XML text of the event element's first child, or nothing.
using MovieValue = std::optional<std::string>;

// The literal event name of the movie's first request after it has loaded.
inline constexpr std::string_view kStartupEventName = "startup";

struct EventRow {
  using NoArgument = std::function<bool()>;
  // The value is handed over: a handler that keeps it (a copied text) takes it without a copy.
  using ValueArgument = std::function<bool(MovieValue)>;
  using FlagArgument = std::function<bool(bool)>;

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
  using Guard = std::function<bool()>;

  std::string_view name;
  std::variant<NoArgument, ValueArgument, FlagArgument> handler;
  Argument argument = Argument::None;
  Then then = Then::Nothing;
  Guard guard;
};

// A row as its owner writes it: the handler and the guard are the owner's member functions.
template <class Owner>
struct OwnRow {
  std::string_view name;
  std::variant<bool (Owner::*)(), bool (Owner::*)(const MovieValue&), bool (Owner::*)(MovieValue),
               bool (Owner::*)(bool)>
      handler;
  EventRow::Argument argument = EventRow::Argument::None;
  EventRow::Then then = EventRow::Then::Nothing;
  bool (Owner::*guard)() const = nullptr;
};

// The flag a row with a fixed or derived flag passes for that value.
bool flagArgument(const EventRow& row, const MovieValue& value);

class EventTable {
 public:
  // Adds the owner's rows, bound to the owner, which outlives the table. A name that has a row
  // already is a fault of the set-up: it is logged at E and the later row left out.
  template <class Owner>
  void add(Owner& owner, std::initializer_list<OwnRow<Owner>> rows) {
    for (const OwnRow<Owner>& row : rows) {
      EventRow bound{row.name, {}, row.argument, row.then, {}};
      std::visit([&](auto handler) { bound.handler = bind(owner, handler); }, row.handler);
      if (row.guard) bound.guard = [&owner, guard = row.guard] { return (owner.*guard)(); };
      add(std::move(bound));
    }
  }

  // The row for a lower-cased event name, or nothing.
  const EventRow* find(std::string_view lowerCaseName) const;
  // Every row, in the order they were added.
  const std::vector<EventRow>& rows() const { return rows_; }

 private:
  void add(EventRow row);

  template <class Owner>
  static EventRow::NoArgument bind(Owner& owner, bool (Owner::*handler)()) {
    return [&owner, handler] { return (owner.*handler)(); };
  }
  template <class Owner>
  static EventRow::ValueArgument bind(Owner& owner, bool (Owner::*handler)(const MovieValue&)) {
    return [&owner, handler](const MovieValue& value) { return (owner.*handler)(value); };
  }
  template <class Owner>
  static EventRow::ValueArgument bind(Owner& owner, bool (Owner::*handler)(MovieValue)) {
    return [&owner, handler](MovieValue value) { return (owner.*handler)(std::move(value)); };
  }
  template <class Owner>
  static EventRow::FlagArgument bind(Owner& owner, bool (Owner::*handler)(bool)) {
    return [&owner, handler](bool flag) { return (owner.*handler)(flag); };
  }

  std::vector<EventRow> rows_;
};

}  // namespace mirovale
