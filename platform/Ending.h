#pragma once
// Requests to end the program that come from outside it rather than from the movie: the signals
// SIGTERM, SIGINT and SIGHUP, the X server going away, the movie closing its output. Each is
// handed with its reason to one handler, which the main program sets so that it ends as on the
// movie's "quit": a running recording finished and kept, the preferences put back, the log
// closed last.

#include <functional>
#include <string>

namespace mirovale::ending {

using Handler = std::function<void(const std::string& reason)>;

// Blocks the end signals in the calling thread, and so in every thread started after it, ignores
// SIGPIPE (writes to a closed output then fail instead of ending the program), and waits for
// the end signals on a thread of its own ("sig:wait"). A second signal while the first is being
// handled ends the program at once, as the signal would have without this. Call first in main,
// before any thread starts.
void watchSignals();

// The handler; nothing for none. Once watchSignals() has run, a request that came while there
// was none (the program was still starting) is handed to the first handler set. Any thread.
void setHandler(Handler handler);
// Hands the request to the handler; without one, keeps the first such request for it. Any thread.
void request(const std::string& reason);

}  // namespace mirovale::ending
