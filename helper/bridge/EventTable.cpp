/*
 * Keeps event rows in the order they were added and finds them by exact name.
 */
#include "helper/bridge/EventTable.h"

#include "platform/Log.h"

namespace mirovale {

bool flagArgument(const EventRow& row, const MovieValue& value) {
  using A = EventRow::Argument;
  // Yes gives true, while None and No give false. For TrueUnlessFalse only the text "false" gives
  // false, so no value at all gives true.
  return row.argument == A::Yes || (row.argument == A::TrueUnlessFalse && value != "false");
}

void EventTable::add(EventRow row) {
  // The first row for a name wins.
  if (find(row.name)) {
    LOG_E("Event %s has a row already", std::string(row.name).c_str());
    return;
  }
  rows_.push_back(std::move(row));
}

const EventRow* EventTable::find(std::string_view lowerCaseName) const {
  for (const auto& row : rows_) {
    if (row.name == lowerCaseName) return &row;
  }
  return nullptr;
}

}  // namespace mirovale
