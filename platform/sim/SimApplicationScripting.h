#pragma once
// Scriptable applications in a world of their own (SimScriptingWorld): each command is carried
// out on the world's model and recorded, in order, with its reply. Tests read the record; the
// main program writes it as "@scripting" lines when MIROVALE_SCRIPTING_WORLD names a fixture.
//
// What the simulated applications do beyond reading and setting properties:
// - A command to an installed application that is not running starts it; activate also brings
//   it to the front, which receives keystrokes.
// - make adds an element of that kind to the application (named "Untitled" unless a name is
//   given), with the properties given.
// - Everything below a process of "System Events" answers only while that application runs
//   and "UI elements enabled" is true; "UI element" counts and indexes elements of every kind.
// - A click on a menu item with an insert size adds a shape of that size as the last element
//   of the process's canvas and selects it; an item without one is answered and inserts
//   nothing, as a disabled item is. Key code 51 (Delete) removes the selected element.
// - Command-V pastes the pasteboard's "SFVNativePBObject09" data into the front application
//   (recorded as "paste"), through the pasteboard reader given.
// - Word's add command adds an add-in named by the file (installed as asked); PowerPoint's
//   register command adds one named by the file without its extension, not loaded.
// - A compiled script file is read as script text and run by the small script runner
//   (SimScriptText.h), as a script text is; the world may give a script text a fixed answer or
//   a compiled script an error.
// - The workspace finds an installed application by name whatever its capitals, as the
//   system's case-insensitive file names do.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ApplicationScripting.h"
#include "platform/sim/SimScriptingWorld.h"

namespace mirovale {

// One command an application received, with its reply (nothing: no reply).
struct ScriptCommand {
  std::string application;
  std::string command;
  std::optional<std::string> reply;
  // What a paste delivered: the pasteboard's data.
  std::optional<std::string> data;
  // "Pages: count each document -> 2", "System Events: get size of ... -> (no reply)".
  std::string text() const;
  bool operator==(const ScriptCommand&) const = default;
};

class SimApplicationScripting : public ApplicationScripting {
 public:
  // The pasteboard's data of a type, when it has some.
  using PasteboardReader = std::function<std::optional<std::string>(const std::string& type)>;
  static constexpr const char* kPasteType = "SFVNativePBObject09";

  // An empty world: nothing installed, access for assistive devices on.
  SimApplicationScripting() = default;

  // Adds what a fixture file or text describes; false with *error.
  bool load(const std::string& path, std::string* error = nullptr);
  bool loadText(std::string_view fixture, std::string* error = nullptr);

  bool activate(const std::string& application) override;
  bool reopen(const std::string& application) override;
  bool quit(const std::string& application) override;
  std::optional<int> count(const ScriptReference& container, const std::string& kind) override;
  bool make(const std::string& application, const std::string& kind,
            const std::vector<std::pair<std::string, ScriptValue>>& properties) override;
  std::optional<ScriptValue> get(const ScriptReference& object, const std::string& property) override;
  bool set(const ScriptReference& object, const std::string& property, const ScriptValue& value) override;
  bool select(const ScriptReference& object) override;
  bool click(const ScriptReference& element) override;
  bool keystroke(const std::string& keys, std::uint32_t modifiers) override;
  bool keyCode(int code, const ScriptReference& target) override;
  bool runVBMacro(const std::string& application, const std::string& macroName) override;
  bool addAddIn(const std::string& application, const std::string& fileURL, bool install) override;
  bool registerAddIn(const std::string& application, const std::string& fileURL) override;
  ScriptResult runScript(const std::string& text) override;
  std::optional<ScriptResult> runCompiledScript(const std::string& path) override;
  std::optional<std::string> fullPathForApplication(const std::string& name) override;
  std::vector<LaunchedApplication> launchedApplications() override;

  // The application of that name (any capitals), installed or not; nothing when the world does
  // not know it.
  SimScriptedApplication* application(const std::string& name);
  // The element a reference names now, without recording anything; nothing when it is missing.
  SimScriptElement* element(const ScriptReference& reference);

  SimScriptingWorld world;
  // Every command in order, and each one as it is received.
  std::vector<ScriptCommand> log;
  std::function<void(const ScriptCommand&)> onCommand;
  // Commands, written as commands() writes them ("Pages: count each document"), whose reply is
  // lost: they are carried out, but the sender gets no answer.
  std::set<std::string> unanswered;
  // The commands of the log without their replies: "Pages: activate".
  std::vector<std::string> commands() const;
  PasteboardReader pasteboard;
  // The application that receives keystrokes.
  std::string frontApplication;

 private:
  // Records a command and passes its reply through.
  template <typename Reply>
  Reply record(const std::string& application, const std::string& command, Reply reply);
  // An installed application, started when it was not running; nothing otherwise.
  SimScriptedApplication* reach(const std::string& name);
  // Resolves a reference: the application it reaches and the element (nothing when missing).
  SimScriptElement* resolve(const ScriptReference& reference, bool start);
  void paste();
};

}  // namespace mirovale
