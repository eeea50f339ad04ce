/*
 * Writes script values and object references as script text, and reads numbers back from replies.
 * scriptValueText picks a form by the variant's alternative, quoting texts and formatting numbers
 * through the helpers. Each ScriptReference builder copies the reference and appends one step, and
 * text() reads the steps back innermost first.
 */
#include "platform/ApplicationScripting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mirovale {

namespace {

std::string numberText(double number) {
  char text[32];
  // "%.10g" keeps ten significant digits without trailing zeros: 125 gives "125", 0.5 gives "0.5",
  // 1e12 gives "1e+12".
  std::snprintf(text, sizeof text, "%.10g", number);
  return text;
}

// A script's string literal: a double quote or backslash escaped, control characters as \n, \r, \t.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The backslash goes in front of a quote or backslash, which the else below then appends, so
    // the text a"b gives "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

}  // namespace

std::string scriptValueText(const ScriptValue& value) {
  if (auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  if (auto* number = std::get_if<double>(&value)) return numberText(*number);
  if (auto* text = std::get_if<std::string>(&value)) return quoted(*text);
  std::string out = "{";
  // Reached only for a list, as the other three alternatives returned above; out.size() > 1 puts
  // ", " before every number but the first, as in {100, 150}.
  for (double number : std::get<std::vector<double>>(value)) {
    if (out.size() > 1) out += ", ";
    out += numberText(number);
  }
  return out + "}";
}

std::optional<std::pair<double, double>> scriptNumberPair(const std::optional<ScriptValue>& value) {
  if (!value) return std::nullopt;
  auto* list = std::get_if<std::vector<double>>(&*value);
  // A list of fewer than two numbers gives nothing; numbers past the second are ignored.
  if (!list || list->size() < 2) return std::nullopt;
  return std::pair{(*list)[0], (*list)[1]};
}

std::optional<double> scriptNumber(const std::optional<ScriptValue>& value) {
  if (!value) return std::nullopt;
  if (auto* number = std::get_if<double>(&*value)) return *number;
  if (auto* text = std::get_if<std::string>(&*value)) {
    const char* begin = text->c_str();
    char* end = nullptr;
    double number = std::strtod(begin, &end);
    // The whole text must be one finite number: "12px", "" and "inf" give nothing, while strtod
    // lets " 12" through as 12.
    if (end != begin && *end == '\0' && std::isfinite(number)) return number;
  }
  return std::nullopt;
}

ScriptReference ScriptReference::process(const std::string& name) {
  return ScriptReference(ApplicationScripting::kSystemEvents).named("process", name);
}

ScriptReference ScriptReference::with(ElementSpecifier step) const {
  ScriptReference reference = *this;
  reference.steps_.push_back(std::move(step));
  return reference;
}

ScriptReference ScriptReference::element(const std::string& kind, int index) const {
  return with({ElementSpecifier::Form::Index, kind, index, {}});
}

ScriptReference ScriptReference::named(const std::string& kind, const std::string& name) const {
  return with({ElementSpecifier::Form::Name, kind, 0, name});
}

ScriptReference ScriptReference::property(const std::string& name) const {
  return with({ElementSpecifier::Form::Property, name, 0, {}});
}

ScriptReference ScriptReference::insertionPointBefore() const {
  return with({ElementSpecifier::Form::InsertionBefore, "insertion point", 0, {}});
}

std::string ScriptReference::text() const {
  std::string out;
  // Steps are stored from the container inwards, so they are read backwards: process "Pages" then
  // window "Report" gives window "Report" of process "Pages".
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if (step->form == ElementSpecifier::Form::InsertionBefore) {
      out += "insertion point before ";
      // No " of " follows, so the next step joins directly, as in insertion point before paragraph
      // 2 of document 1.
      continue;
    }
    std::string part = step->kind;
    if (step->form == ElementSpecifier::Form::Index) part += " " + std::to_string(step->index);
    if (step->form == ElementSpecifier::Form::Name) part += " " + quoted(step->name);
    out += part;
    if (std::next(step) != steps_.rend()) out += " of ";
  }
  return out;
}

}  // namespace mirovale
