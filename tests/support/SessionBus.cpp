/*
 * Starts a private dbus-daemon found on the search path, in the foreground, with a config written
 * into a fresh temporary folder, and reads the address it prints through a pipe on its standard
 * output. A failure at any step leaves the address empty and a reason in why_. The destructor ends
 * and reaps the daemon and then removes the folder.
 */
#include "support/SessionBus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/Files.h"
#include "platform/linux/Spawn.h"
#include "support/TempFolder.h"

extern char** environ;

namespace mirovale::test {

PrivateSessionBus::PrivateSessionBus() {
  auto program = findOnPath("dbus-daemon");
  if (!program) {
    why_ = "dbus-daemon is not installed";
    return;
  }
  folder_ = makeTempFolder();
  std::string config = folder_ + "/bus.conf";
  // A session bus of this user only, with no services to start.
  std::ofstream(config) << "<busconfig><type>session</type>"
                        << "<listen>unix:path=" << folder_ << "/socket</listen><auth>EXTERNAL</auth>"
                        << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
  int fds[2];
  // Close-on-exec keeps both ends out of the daemon; dup2 puts the writing end on its standard
  // output without that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why_ = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::string daemonLog = folder_ + "/daemon.log";
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, daemonLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string configArgument = "--config-file=" + config;
  std::vector<char*> argv = {program->data(), const_cast<char*>("--nofork"), configArgument.data(),
                             const_cast<char*>("--print-address"), nullptr};
  int status = posix_spawn(&daemon_, program->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without closing the parent's writing end, read would never see end of file if the daemon ended
  // before printing.
  close(fds[1]);
  if (status != 0) {
    // Kept at -1 so the destructor signals no process.
    daemon_ = -1;
    why_ = "dbus-daemon: " + describeError(status);
    close(fds[0]);
    return;
  }
  // The daemon prints its address once it listens.
  std::string line;
  // Reads one byte at a time up to the first newline, so nothing past the address line is
  // consumed.
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  if (line.empty()) why_ = "dbus-daemon printed no address";
  address_ = line;
}

PrivateSessionBus::~PrivateSessionBus() {
  if (daemon_ > 0) {
    kill(daemon_, SIGTERM);
    // Retried on EINTR so the daemon is always reaped.
    while (waitpid(daemon_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // folder_ is empty when dbus-daemon was not found.
  if (!folder_.empty()) removeTree(folder_);
}

}  // namespace mirovale::test
