#pragma once
// The simulated world of scriptable applications: which are installed and running, their object
// models (documents, slideshows, workbooks, add-ins, paragraphs, windows) and what "System Events"
// shows of each running application's process (windows whose element trees hold positions,
// sizes and values, menus). Set up from a fixture file; the format is described in
// docs/ARCHITECTURE.md ("Application scripting") and shown by tests/fixtures/scripting/.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ApplicationScripting.h"

namespace mirovale {

// One element of an application's object model or of its process's user-interface tree.
struct SimScriptElement {
  std::string kind;
  // Its properties by name ("name", "position", "size", "value", "view scale", "installed").
  std::map<std::string, ScriptValue> properties;
  std::vector<std::unique_ptr<SimScriptElement>> children;
  // A menu item whose click inserts a shape of this size {width, height} into its process's
  // canvas, as the "Rectangle" item does.
  std::optional<std::vector<double>> inserts;
  // Where inserted shapes go.
  bool canvas = false;
  // What the user has selected: the Delete key removes it.
  bool selected = false;

  std::optional<std::string> name() const;
  // Adds a child and answers it.
  SimScriptElement& add(std::string kind);
};

struct SimScriptedApplication {
  std::string name;
  // Where it is installed; not installed without one.
  std::optional<std::string> path;
  // Its identifier; its name when the fixture gives none.
  std::string identifier;
  bool running = false;
  // Its object model: the application and its elements (kind "application"; "version" among
  // its properties).
  SimScriptElement model;
  // What "System Events" shows of its process while it runs (kind "process").
  SimScriptElement process;
  // What it received from the pasteboard, in order: the type and the data.
  std::vector<std::pair<std::string, std::string>> pasted;
  // The last insertion point selected, as a script writes it.
  std::optional<std::string> insertionPoint;
};

struct SimScriptingWorld {
  // "UI elements enabled" of "System Events": access for assistive devices.
  bool uiElementsEnabled = true;
  std::vector<std::unique_ptr<SimScriptedApplication>> applications;
  // Script texts with fixed answers (exact text).
  std::map<std::string, ScriptResult> scriptAnswers;
  // Compiled scripts (by file name) whose run reports this error.
  std::map<std::string, std::string> compiledScriptErrors;
};

// Adds what a fixture text describes to the world; false, with *error, when the text is no
// fixture (nothing is added then).
bool loadScriptingWorld(std::string_view fixture, SimScriptingWorld& world, std::string* error);

// A fixture value: "true" and "false" are booleans, a decimal number is a number, numbers
// separated by "," a list of numbers; "text:" forces the rest to be text; anything else is text.
ScriptValue fixtureValue(const std::string& text);

}  // namespace mirovale
