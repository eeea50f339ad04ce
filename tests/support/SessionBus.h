#pragma once
// A private D-Bus session bus for tests of the real notification backing: its own dbus-daemon
// on a socket in a fresh folder, ended when the object goes.

#include <string>
#include <sys/types.h>

namespace mirovale::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool started() const { return !address_.empty(); }
  // The bus address as DBUS_SESSION_BUS_ADDRESS writes it.
  const std::string& address() const { return address_; }
  // Why the bus could not be started.
  const std::string& why() const { return why_; }

 private:
  std::string folder_;
  std::string address_;
  std::string why_;
  pid_t daemon_ = -1;
};

}  // namespace mirovale::test

// Skips the test when no private bus can be started here.
#define MV_REQUIRE_BUS(bus) \
  if (!(bus).started()) GTEST_SKIP() << "no private session bus: " << (bus).why()
