#pragma once
// Application scripting on Linux: none of the scriptable document applications exists here, and
// no script runner does. The workspace finds no application, every command and read gets no
// reply, and scripts report that they cannot run. Nothing is pretended.

#include "platform/ApplicationScripting.h"

namespace mirovale {

class NoApplicationScripting : public ApplicationScripting {
 public:
  bool activate(const std::string&) override { return false; }
  bool reopen(const std::string&) override { return false; }
  bool quit(const std::string&) override { return false; }
  std::optional<int> count(const ScriptReference&, const std::string&) override { return std::nullopt; }
  bool make(const std::string&, const std::string&, const std::vector<std::pair<std::string, ScriptValue>>&) override {
    return false;
  }
  std::optional<ScriptValue> get(const ScriptReference&, const std::string&) override { return std::nullopt; }
  bool set(const ScriptReference&, const std::string&, const ScriptValue&) override { return false; }
  bool select(const ScriptReference&) override { return false; }
  bool click(const ScriptReference&) override { return false; }
  bool keystroke(const std::string&, std::uint32_t) override { return false; }
  bool keyCode(int, const ScriptReference&) override { return false; }
  bool runVBMacro(const std::string&, const std::string&) override { return false; }
  bool addAddIn(const std::string&, const std::string&, bool) override { return false; }
  bool registerAddIn(const std::string&, const std::string&) override { return false; }
  ScriptResult runScript(const std::string&) override;
  // A compiled script cannot be loaded without a script runner.
  std::optional<ScriptResult> runCompiledScript(const std::string&) override { return std::nullopt; }
  std::optional<std::string> fullPathForApplication(const std::string&) override { return std::nullopt; }
  std::vector<LaunchedApplication> launchedApplications() override { return {}; }
};

}  // namespace mirovale
