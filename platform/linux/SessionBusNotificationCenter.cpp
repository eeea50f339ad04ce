/*
 * Carries distributed notifications over one sd-bus connection. create opens and starts the
 * connection and makes an eventfd, then watch registers a match for the notification signal and
 * starts the bus thread. That thread, serve, takes busMutex_ to process pending traffic, which
 * reaches receive for each matching signal, then polls the bus socket and the eventfd outside the
 * lock. post builds and sends a signal under the same mutex and writes the eventfd so that serve
 * looks again at what the socket waits for. The destructor sets stopping_, wakes and joins the
 * thread, and only then releases the match and the connection.
 */
#include "platform/linux/SessionBusNotificationCenter.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include <systemd/sd-bus.h>

#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

namespace {

// sd-bus calls report failure as a negative errno; negating it gives the positive code
// describeError takes, so -ECONNREFUSED is described as ECONNREFUSED.
std::string busError(int negativeErrno) { return describeError(-negativeErrno); }

// Microseconds on the monotonic clock, the clock sd_bus_get_timeout gives its deadline in, so
// serve can subtract the two.
std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The notification carried by one signal; nothing when its body is not (s, as, a{ss}).
std::optional<DistributedNotification> readNotification(sd_bus_message* message) {
  // Checking the whole signature first refuses a signal with other arguments before anything is
  // read, so the reads below fail only on damaged content.
  if (sd_bus_message_has_signature(message, "sasa{ss}") <= 0) return std::nullopt;
  DistributedNotification notification;
  const char* text = nullptr;
  if (sd_bus_message_read(message, "s", &text) < 0) return std::nullopt;
  notification.name = text;
  if (sd_bus_message_enter_container(message, 'a', "s") < 0) return std::nullopt;
  int r;
  int objects = 0;
  // Only the first object string is kept, but every element is counted so that an array of two or
  // more refuses the message; an empty array leaves object unset.
  while ((r = sd_bus_message_read(message, "s", &text)) > 0) {
    if (objects++ == 0) notification.object = text;
  }
  if (r < 0 || objects > 1 || sd_bus_message_exit_container(message) < 0) return std::nullopt;
  if (sd_bus_message_enter_container(message, 'a', "{ss}") < 0) return std::nullopt;
  const char* key = nullptr;
  const char* value = nullptr;
  while ((r = sd_bus_message_read(message, "{ss}", &key, &value)) > 0) notification.userInfo[key] = value;
  if (r < 0 || sd_bus_message_exit_container(message) < 0) return std::nullopt;
  return notification;
}

}  // namespace

std::unique_ptr<SessionBusNotificationCenter> SessionBusNotificationCenter::create(RunLoop& loop,
                                                                                   const std::string& address,
                                                                                   std::string* why) {
  sd_bus* bus = nullptr;
  // Each step runs only while r is still non-negative, so the first failing step's code is the one
  // that reaches *why.
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    *why = "session bus: " + busError(r);
    sd_bus_unref(bus);
    return nullptr;
  }
  // Nonblocking, so wake never stalls on a full counter and serve's read never blocks.
  int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    *why = "session bus: " + describeError(errno);
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  std::unique_ptr<SessionBusNotificationCenter> center(new SessionBusNotificationCenter(loop, bus, wakeFd));
  // When watch fails, center is destroyed here: no thread was started, so the destructor skips the
  // join and still releases the connection and the eventfd.
  if (!center->watch(why)) return nullptr;
  return center;
}

SessionBusNotificationCenter::SessionBusNotificationCenter(RunLoop& loop, sd_bus* bus, int wakeFd)
    : loop_(loop), bus_(bus), wakeFd_(wakeFd) {}

bool SessionBusNotificationCenter::watch(std::string* why) {
  // The bus forwards to this connection only signals whose path, interface and member all equal
  // these three constants.
  std::string rule = std::string("type='signal',path='") + kPath + "',interface='" + kInterface +
                     "',member='" + kMember + "'";
  // Waits for the bus's answer, so an unusable bus is refused here rather than later.
  auto onSignal = [](sd_bus_message* message, void* center, sd_bus_error*) {
    static_cast<SessionBusNotificationCenter*>(center)->receive(message);
    return 0;
  };
  // The slot stays in match_ until the destructor, which releases it only after the thread is
  // joined, so the callback never runs on a destroyed object.
  int r = sd_bus_add_match(bus_, &match_, rule.c_str(), onSignal, this);
  if (r < 0) {
    *why = "session bus: " + busError(r);
    return false;
  }
  // Started only after the match is in place; until now no other thread uses bus_.
  thread_ = std::thread([this] { serve(); });
  return true;
}

SessionBusNotificationCenter::~SessionBusNotificationCenter() {
  {
    std::lock_guard<std::mutex> lock(busMutex_);
    // Set under busMutex_, so serve either sees it at its next lock or is in poll, where the
    // following wake reaches it.
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  sd_bus_slot_unref(match_);
  // Notifications posted just before the end still leave.
  sd_bus_flush_close_unref(bus_);
  close(wakeFd_);
}

void SessionBusNotificationCenter::wake() {
  std::uint64_t one = 1;
  // A failed write is ignored: the counter is then already nonzero, so the eventfd stays readable
  // and serve wakes anyway.
  [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
}

void SessionBusNotificationCenter::post(const DistributedNotification& n) {
  std::lock_guard<std::mutex> lock(busMutex_);
  sd_bus_message* message = nullptr;
  int r = sd_bus_message_new_signal(bus_, &message, kPath, kInterface, kMember);
  if (r >= 0) r = sd_bus_message_append(message, "s", n.name.c_str());
  if (r >= 0) r = sd_bus_message_open_container(message, 'a', "s");
  // The object array gets one element or none, the only shapes readNotification accepts.
  if (r >= 0 && n.object) r = sd_bus_message_append(message, "s", n.object->c_str());
  if (r >= 0) r = sd_bus_message_close_container(message);
  if (r >= 0) r = sd_bus_message_open_container(message, 'a', "{ss}");
  for (auto it = n.userInfo.begin(); r >= 0 && it != n.userInfo.end(); ++it) {
    r = sd_bus_message_append(message, "{ss}", it->first.c_str(), it->second.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(message);
  if (r >= 0) r = sd_bus_send(bus_, message, nullptr);
  // The message is released on success and failure alike; r still tells which.
  sd_bus_message_unref(message);
  if (r < 0) {
    LOG_W("Unable to post notification %s: %s", n.name.c_str(), busError(r).c_str());
    return;
  }
  // What did not fit into the socket at once is written by the bus thread, which must now also
  // wait for the socket to take more.
  wake();
}

DistributedNotificationCenter::Token SessionBusNotificationCenter::addObserver(
    const std::string& name, const std::optional<std::string>& object, Observer observer) {
  return observers_.add(
      [name, object](const DistributedNotification& n) { return n.name == name && (!object || object == n.object); },
      std::move(observer));
}

void SessionBusNotificationCenter::removeObserver(Token token) { observers_.remove(token); }

void SessionBusNotificationCenter::receive(sd_bus_message* message) {
  // Runs on the bus thread inside sd_bus_process while serve holds busMutex_, so delivery is
  // handed to the loop rather than made here.
  if (auto notification = readNotification(message)) {
    observers_.deliverLater(loop_, std::move(*notification));
  } else {
    LOG_D("Ignoring a notification signal of signature %s", sd_bus_message_get_signature(message, 1));
  }
}

void SessionBusNotificationCenter::serve() {
  pthread_setname_np(pthread_self(), "bus:notify");
  for (;;) {
    pollfd fds[2] = {};
    std::uint64_t deadline = UINT64_MAX;
    {
      std::lock_guard<std::mutex> lock(busMutex_);
      if (stopping_) return;
      int r;
      // Processes until sd_bus_process answers 0 (nothing more to do); a negative answer ends the
      // thread for good.
      while ((r = sd_bus_process(bus_, nullptr)) > 0) {
      }
      if (r < 0) {
        LOG_W("Session bus connection lost: %s", busError(r).c_str());
        return;
      }
      // Read under the lock because a post may leave output queued, which changes the events to
      // wait for; wake makes the loop read them again.
      fds[0].fd = sd_bus_get_fd(bus_);
      fds[0].events = static_cast<short>(sd_bus_get_events(bus_));
      sd_bus_get_timeout(bus_, &deadline);
    }
    fds[1].fd = wakeFd_;
    fds[1].events = POLLIN;
    int timeoutMs = -1;
    if (deadline != UINT64_MAX) {
      std::uint64_t now = monotonicMicroseconds();
      // Rounded up so poll never returns before the deadline, and capped at a minute so the cast
      // to int cannot overflow; a deadline 1,500,400 µs away gives (1,500,400 + 999) / 1000 = 1501
      // ms.
      timeoutMs = deadline <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((deadline - now + 999) / 1000, 60000));
    }
    // An interrupted poll just goes round again.
    if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
      LOG_E("Session bus wait failed: %s", describeError(errno).c_str());
      return;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      // Reading resets the counter, so the next poll blocks until another wake.
      [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
    }
  }
}

}  // namespace mirovale
