#pragma once
// Scripting other applications by name, as a user's scripts drive them: commands sent with the
// reply awaited, properties of references into an application's object model read and set, the
// user-interface elements of its process reached through the application "System Events",
// script texts and compiled scripts run, and the workspace's view of installed and launched
// applications.
//
// Every command and read answers once its reply has come. A reply may be missing: the
// application is not installed, the element does not exist, or "System Events" refuses
// user-interface scripting because access for assistive devices is off. Sending a command to an
// installed application that is not running starts it, as a script's tell does.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirovale {

// A value an application answers or is given: a boolean, a number, a text, or a list of numbers
// (a position or a size: {x, y}, {width, height}).
using ScriptValue = std::variant<bool, double, std::string, std::vector<double>>;

// As a script writes it: true, 125, "Report", {100, 150}.
std::string scriptValueText(const ScriptValue& value);
// The first and second numbers of a list of at least two numbers.
std::optional<std::pair<double, double>> scriptNumberPair(const std::optional<ScriptValue>& value);
// A number, or a text that is one number; nothing otherwise.
std::optional<double> scriptNumber(const std::optional<ScriptValue>& value);

// One step of a reference, from its container inwards.
struct ElementSpecifier {
  enum class Form {
    Index,            // element `index` of `kind`, from 1; -1 is the last
    Name,             // the element of `kind` whose name is `name`
    Property,         // the property `kind` that is itself an object ("window" of a document)
    InsertionBefore,  // the insertion point before the reference so far
  };
  Form form = Form::Index;
  std::string kind;
  int index = 0;
  std::string name;
  bool operator==(const ElementSpecifier&) const = default;
};

// A reference into one application's object model. For user-interface elements the application
// is "System Events" and the first step is the process named after the target application.
class ScriptReference {
 public:
  // The application itself.
  explicit ScriptReference(std::string application) : application_(std::move(application)) {}
  // The process of that name among the processes of "System Events".
  static ScriptReference process(const std::string& name);

  ScriptReference element(const std::string& kind, int index) const;
  ScriptReference named(const std::string& kind, const std::string& name) const;
  ScriptReference property(const std::string& name) const;
  ScriptReference insertionPointBefore() const;

  const std::string& application() const { return application_; }
  const std::vector<ElementSpecifier>& steps() const { return steps_; }
  // As a script writes it, innermost first and without the application:
  // `group 2 of UI element 1 of scroll area 1 of splitter group 1 of window "Report" of process "Pages"`;
  // the empty text for the application itself.
  std::string text() const;
  bool operator==(const ScriptReference&) const = default;

 private:
  ScriptReference with(ElementSpecifier step) const;

  std::string application_;
  std::vector<ElementSpecifier> steps_;
};

// Modifier keys held for a keystroke.
enum ScriptModifier : std::uint32_t {
  kCommandDown = 1,
  kShiftDown = 2,
  kOptionDown = 4,
  kControlDown = 8,
};

// The outcome of running a script: its result, or the message of the error it reported.
struct ScriptResult {
  std::optional<ScriptValue> result;
  std::optional<std::string> error;
};

// An application the workspace lists as launched: its name and full path ("NSApplicationPath").
struct LaunchedApplication {
  std::string name;
  std::string path;
  bool operator==(const LaunchedApplication&) const = default;
};

class ApplicationScripting {
 public:
  static constexpr const char* kSystemEvents = "System Events";

  virtual ~ApplicationScripting() = default;

  // The standard application commands; each answers whether the application replied.
  virtual bool activate(const std::string& application) = 0;
  virtual bool reopen(const std::string& application) = 0;
  virtual bool quit(const std::string& application) = 0;

  // The count command with each = `kind`, sent to the reference's application; nothing without
  // a reply.
  virtual std::optional<int> count(const ScriptReference& container, const std::string& kind) = 0;
  // The make command with new = `kind` (and the properties, name and value, when given).
  virtual bool make(const std::string& application, const std::string& kind,
                    const std::vector<std::pair<std::string, ScriptValue>>& properties) = 0;
  // Get and set of a property of a reference ("position", "name", "view scale", "installed").
  virtual std::optional<ScriptValue> get(const ScriptReference& object, const std::string& property) = 0;
  virtual bool set(const ScriptReference& object, const std::string& property, const ScriptValue& value) = 0;
  // The select command (an insertion point, an element).
  virtual bool select(const ScriptReference& object) = 0;

  // User-interface actions through "System Events": clicking an element (a menu item), a
  // keystroke with modifiers into the application in front, a key code sent with a process as
  // the target reference.
  virtual bool click(const ScriptReference& element) = 0;
  virtual bool keystroke(const std::string& keys, std::uint32_t modifiers) = 0;
  virtual bool keyCode(int code, const ScriptReference& target) = 0;

  // The Office applications' commands: run VB macro; Word's command that adds an add-in file to
  // its list (installed when asked); PowerPoint's command that registers an add-in file.
  virtual bool runVBMacro(const std::string& application, const std::string& macroName) = 0;
  virtual bool addAddIn(const std::string& application, const std::string& fileURL, bool install) = 0;
  virtual bool registerAddIn(const std::string& application, const std::string& fileURL) = 0;

  // Compiles and runs a script text.
  virtual ScriptResult runScript(const std::string& text) = 0;
  // Loads and runs a compiled script file (a resource of the bundle) without arguments; nothing
  // when it is missing or cannot be loaded.
  virtual std::optional<ScriptResult> runCompiledScript(const std::string& path) = 0;

  // The workspace: the full path of the application of that name, and the applications
  // launched now.
  virtual std::optional<std::string> fullPathForApplication(const std::string& name) = 0;
  virtual std::vector<LaunchedApplication> launchedApplications() = 0;
};

}  // namespace mirovale
