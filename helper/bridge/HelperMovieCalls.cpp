// The road of every movie call: the delegate entry, the dispatch through the event table, and
// the replies to the movie.


#include "helper/bridge/EventTable.h"
#include "helper/bridge/Helper.h"
#include "helper/movie/FlashSetValue.h"
#include "helper/movie/Serializer.h"
#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <utility>

namespace mirovale {

namespace {

// The arguments as the log shows them: each is cut as a log argument is, so that a huge
// argument is never copied whole.
std::string joinArguments(const std::vector<std::string>& arguments) {
  std::string text = "(";
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) text += ", ";
    text += log::argumentText(arguments[i]);
  }
  return text + ")";
}

bool runRow(Helper& helper, const EventRow& row, MovieValue value) {
  using A = EventRow::Argument;
  if (row.guard && !row.guard()) return false;
  if (auto* noArgument = std::get_if<EventRow::NoArgument>(&row.handler)) return (*noArgument)();
  if (auto* flagHandler = std::get_if<EventRow::FlagArgument>(&row.handler)) {
    return (*flagHandler)(mirovale::flagArgument(row, value));
  }
  const auto& handler = std::get<EventRow::ValueArgument>(row.handler);
  if (row.argument == A::LessonsPath) {
    // The built-in lesson; nothing when the bundle lacks it.
    return handler(helper.platform().bundle.pathForResource("lessons", "mrz"));
  }
  return handler(std::move(value));
}

}  // namespace

void Helper::registerOwnRows() {
  using A = EventRow::Argument;
  using H = Helper;
  events_.add(*this, {
      {kStartupEventName, &H::startupRequest},
      {"showflashbox", &H::showFlash},
      {"hideflashbox", &H::hideFlash},
      {"minimize", &H::minimise},
      {"raise", &H::raise},
      {"lower", &H::lower},
      {"deletestore", &H::deleteStore, A::Value},
      {"deletestoreall", &H::deleteAllStores},
      {"deletefile", &H::deleteFile, A::Value},
      {"flashactive", &H::activateFlash},
  });
}

std::string Helper::flashView(MovieView&, const std::string& functionName, std::vector<std::string> arguments) {
  LOG_D("flash call:%s %s", functionName.c_str(), joinArguments(arguments).c_str());
  if (runRequest(functionName, std::move(arguments))) LOG_D("runRequest returns YES");
  return "";
}

bool Helper::netscapeView(MovieView&, const std::string&, int) { return true; }

bool Helper::runRequest(const std::optional<std::string>& functionName, const std::vector<std::string>* arguments) {
  return runRequest(functionName, arguments ? std::vector<std::string>(*arguments) : std::vector<std::string>());
}

bool Helper::runRequest(const std::optional<std::string>& functionName, std::vector<std::string>&& arguments) {
  if (terminating_) {
    // Calls the movie made before it learnt of the end are not run.
    LOG_D("Program ending: call %s not run", functionName.value_or("(null)").c_str());
    return false;
  }
  if (!functionName) {
    LOG_W("Invalid function call");
    return false;
  }
  if (arguments.empty()) {
    LOG_W("No arguments for command:%s", functionName->c_str());
    return false;
  }
  std::string lowerName = asciiLowerCase(*functionName);
  if (lowerName != "bramteldata") {
    LOG_W("functionName %s is not equal to %s", lowerName.c_str(), "bramteldata");
    return false;
  }
  bool large = arguments.front().size() >= kLargeTransferBytes;
  auto event = Serializer::readArgumentsFromXML(std::exchange(arguments.front(), std::string()));
  if (!event) {
    LOG_W("Return value is nil");
    return false;
  }
  if (!event->eventName()) {
    LOG_W("No eventName");
    return false;
  }
  std::string eventName = asciiLowerCase(*event->eventName());
  LOG_D("eventName=%s", eventName.c_str());

  const EventRow* row = events_.find(eventName);
  if (!row) return false;
  bool result = runRow(*this, *row, event->takeValue());
  // A call of megabytes (a copied text) has freed its value only now, after its command.
  event.reset();
  if (large) returnFreedMemory();
  switch (row->then) {
    case EventRow::Then::Nothing: break;
    case EventRow::Then::Quit: quit(); break;
    case EventRow::Then::QuitWhenYes: if (result) quit(); break;
    case EventRow::Then::ActivateWhenYes: if (result) activateFlash(); break;
    case EventRow::Then::ActivateAlways: activateFlash(); break;
  }
  return result;
}

bool Helper::sendXMLToFlash(const std::optional<std::string>& eventName, const std::optional<std::string>& element,
                            std::optional<std::string> value) {
  // Named in place: a pasted text of megabytes is not copied for the log, which cuts it anyway.
  LOG_D("eventName=%s element=%s value=%s", eventName ? eventName->c_str() : "(null)",
        element ? element->c_str() : "(null)", value ? value->c_str() : "(null)");
  std::string text;
  {
    // The text is made in the value's memory: a long one is not held twice on its way out.
    FlashSetValue event;
    event.setEventName(eventName);
    event.setElement(element);
    event.setValue(std::move(value));
    text = event.takeText();
  }
  LOG_D("%s", text.c_str());
  if (flashView_) flashView_->invokeFunction("BramtelData", text);
  return true;
}

void Helper::sendErrorMessageId(std::uint32_t messageId, const std::optional<std::string>& value) {
  LOG_NOT_TESTED();
  LOG_D("identity=%d value=%s", static_cast<int>(messageId), value.value_or("(null)").c_str());
  if (messageId != 0) {
    sendXMLToFlash("ErrorMessage", "ID", std::to_string(static_cast<int>(messageId)));
  } else {
    sendXMLToFlash("ErrorMessage", "Value", value);
  }
}

bool Helper::setFlashVariable(const std::optional<std::string>& name, const std::optional<std::string>& value) {
  LOG_NOT_TESTED();
  if (!name || name->empty() || !flashView_) return false;
  LOG_D("setVariable:%s withValue:%s", name->c_str(), value.value_or("(null)").c_str());
  flashView_->setVariable(*name, value.value_or(""));
  return true;
}

bool Helper::startupRequest() {
  sendXMLToFlash("LeftRightForLesson", "Value", "Enable");
  return sendStartupInformation();
}

}  // namespace mirovale
