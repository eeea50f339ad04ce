/*
 * Runs a small line-by-line script language against ApplicationScripting: each line is trimmed,
 * tell lines push a target onto a stack, end tell pops it, and each command goes to the innermost
 * target. The first line not understood, or a command without a reply, ends the run with an error
 * message and no result.
 */
#include "platform/sim/SimScriptText.h"

#include <vector>

namespace mirovale {

namespace {

std::string trimmed(std::string line) {
  // Everything from the first "--" on is dropped, wherever it falls on the line.
  if (auto comment = line.find("--"); comment != std::string::npos) line.erase(comment);
  std::size_t begin = line.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  std::size_t end = line.find_last_not_of(" \t\r");
  return line.substr(begin, end - begin + 1);
}

// The text of a string literal that makes up the rest of the line after `prefix`.
std::optional<std::string> literalAfter(const std::string& line, const std::string& prefix) {
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  std::string rest = line.substr(prefix.size());
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
    // A backslash makes the next character literal: rest "a\"b" in quotes gives a"b. A backslash
    // just before the closing quote is kept as is.
    if (rest[i] == '\\' && i + 2 < rest.size()) ++i;
    else if (rest[i] == '"') return std::nullopt;
    text += rest[i];
  }
  return text;
}

ScriptResult failure(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

ScriptResult runSimpleScript(ApplicationScripting& scripting, const std::string& text,
                             const std::function<std::optional<std::string>(const std::string&)>& identify) {
  std::vector<std::string> targets;
  ScriptResult outcome;
  std::size_t start = 0;
  // Past the last newline, start becomes size+1, so a final line without a newline is still read
  // and the loop then ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    if (line.empty()) continue;
    if (auto name = literalAfter(line, "tell application id ")) {
      auto application = identify(*name);
      if (!application) return failure("Can't get application id \"" + *name + "\".");
      targets.push_back(*application);
      continue;
    }
    if (auto name = literalAfter(line, "tell application ")) {
      targets.push_back(*name);
      continue;
    }
    // An "end tell" with no open block falls through to the error below.
    if (line == "end tell" && !targets.empty()) {
      targets.pop_back();
      continue;
    }
    if (targets.empty()) return failure("Not understood by the simulated script runner: " + line);
    const std::string& target = targets.back();
    bool replied = true;
    if (line == "activate") replied = scripting.activate(target);
    else if (line == "reopen") replied = scripting.reopen(target);
    else if (line == "quit") replied = scripting.quit(target);
    else if (auto macro = literalAfter(line, "run VB macro ")) replied = scripting.runVBMacro(target, *macro);
    else if (line.rfind("make new ", 0) == 0) replied = scripting.make(target, line.substr(9), {});
    else if (line == "version" || line == "get version") {
      // Each version read overwrites the result, so the last one is answered.
      outcome.result = scripting.get(ScriptReference(target), "version");
      replied = outcome.result.has_value();
    } else {
      return failure("Not understood by the simulated script runner: " + line);
    }
    if (!replied) return failure("Application \"" + target + "\" got an error: no reply.");
  }
  // Every tell must be closed before the text ends.
  if (!targets.empty()) return failure("Expected \"end tell\" but found end of script.");
  return outcome;
}

}  // namespace mirovale
