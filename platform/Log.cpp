/*
 * Builds log lines and sends each one, under one mutex, to the installed sink or, when there is
 * none, to standard error as a single write. write() prefixes the thread id, level, function and
 * place, and counts levels 'W' and 'E' for problemCount(). plain() and marker() leave parts of
 * that prefix out. Messages come from formatMessage, which walks a printf-style format itself: it
 * pulls each argument with va_arg by its conversion and length and formats it through snprintf.
 * Text from %s and %c goes through argumentText, which shortens it and escapes control bytes.
 */
#include "platform/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mirovale::log {
namespace {

// Built on first call, whatever the order of static initialisation.
std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<unsigned long> problems{0};

Sink& currentSink() {
  static Sink sink;
  return sink;
}

void emit(const std::string& line) {
  // Held across the sink call too: sink calls never overlap, and a sink must not log through this
  // file.
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (currentSink()) {
    currentSink()(line);
    return;
  }
  // One write per line, so lines of several threads never interleave.
  std::string withNewline = line + "\n";
  fwrite(withNewline.data(), 1, withNewline.size(), stderr);
  fflush(stderr);
}

// Appends what one printf conversion of a value gives. The conversion is a piece of a format
// written in the code, checked there by the compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
void appendFormatted(std::string& out, const std::string& directive, T value) {
  char small[128];
  // snprintf returns the full length even when it cuts the text, so a second, exact-sized pass
  // runs only for longer results; a 300-byte result gets a 301-byte buffer.
  int length = snprintf(small, sizeof small, directive.c_str(), value);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof small) {
    out.append(small, static_cast<size_t>(length));
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  snprintf(buffer.data(), buffer.size(), directive.c_str(), value);
  out.append(buffer.data(), static_cast<size_t>(length));
}
#pragma GCC diagnostic pop

// The message of a format and its arguments. Text arguments go in as argumentText makes them;
// the other conversions as printf writes them.
std::string formatMessage(const char* format, va_list* args) {
  std::string out;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      const char* next = p;
      while (*next && *next != '%') ++next;
      out.append(p, static_cast<size_t>(next - p));
      p = next;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion; '*' takes an int argument.
    std::string directive = "%";
    // For "%-08.3ld", '-' and '0' are flags, 8 is the width, 3 the precision, "l" the length and
    // 'd' the conversion, so full is "%-08.3ld".
    const char* q = p + 1;
    while (*q && std::string_view("-+ #0'").find(*q) != std::string_view::npos) directive += *q++;
    auto number = [&] {
      if (*q == '*') {
        // '*' reads its int now, in format order, and becomes digits in the directive, so snprintf
        // below takes only the value.
        directive += std::to_string(va_arg(*args, int));
        ++q;
        return;
      }
      while (*q >= '0' && *q <= '9') directive += *q++;
    };
    number();
    if (*q == '.') {
      directive += *q++;
      number();
    }
    std::string length;
    while (*q && std::string_view("hljztL").find(*q) != std::string_view::npos) length += *q++;
    char conversion = *q;
    // A format that ends inside a directive ends the message there, and the partial directive is
    // dropped.
    if (!conversion) break;
    p = q + 1;
    std::string full = directive + length + conversion;
    switch (conversion) {
      case 'd':
      case 'i':
        if (length == "l") appendFormatted(out, full, va_arg(*args, long));
        else if (length == "ll") appendFormatted(out, full, va_arg(*args, long long));
        else if (length == "z" || length == "t") appendFormatted(out, full, va_arg(*args, std::ptrdiff_t));
        else if (length == "j") appendFormatted(out, full, va_arg(*args, std::intmax_t));
        else appendFormatted(out, full, va_arg(*args, int));
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (length == "l") appendFormatted(out, full, va_arg(*args, unsigned long));
        else if (length == "ll") appendFormatted(out, full, va_arg(*args, unsigned long long));
        else if (length == "z" || length == "t") appendFormatted(out, full, va_arg(*args, std::size_t));
        else if (length == "j") appendFormatted(out, full, va_arg(*args, std::uintmax_t));
        else appendFormatted(out, full, va_arg(*args, unsigned));
        break;
      case 'c':
        // %c goes through argumentText like %s, so a tab comes out as the two characters \t;
        // flags, width and precision are kept.
        appendFormatted(out, directive + 's', argumentText(std::string(1, static_cast<char>(va_arg(*args, int)))).c_str());
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == "L") appendFormatted(out, full, va_arg(*args, long double));
        else appendFormatted(out, full, va_arg(*args, double));
        break;
      case 'p':
        appendFormatted(out, full, va_arg(*args, void*));
        break;
      case 's': {
        const char* text = va_arg(*args, const char*);
        // A null pointer is written as (null) and never passed to snprintf.
        appendFormatted(out, directive + 's', text ? argumentText(text).c_str() : "(null)");
        break;
      }
      default:
        // Not a conversion the log knows (%n among them): written as it stands, nothing taken.
        out += full;
        break;
    }
  }
  return out;
}

}  // namespace

std::string argumentText(std::string_view text) {
  std::string_view kept = text;
  if (kept.size() > kMaxArgumentBytes) {
    kept = kept.substr(0, kMaxArgumentBytes);
    // Cut before a character, not inside one: drop continuation bytes of a UTF-8 sequence.
    while (!kept.empty() && (static_cast<unsigned char>(text[kept.size()]) & 0xC0) == 0x80) kept.remove_suffix(1);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(kept.size());
  for (unsigned char c : kept) {
    // Printable ASCII and every byte from 0x80 up pass unchanged, so UTF-8 stays readable; other
    // control bytes become \x plus two digits, 0x1B giving \x1b.
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // The suffix gives the full length, so a shortened argument still shows how large it was.
  if (kept.size() < text.size()) out += "... (" + std::to_string(text.size()) + " bytes in all)";
  return out;
}

// The kernel's thread id, shown in hex at the start of each write() line.
unsigned long currentTaskId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

void write(char level, const char* function, const char* file, int line, const char* format, ...) {
  char head[64];
  // Thread 4660 at level 'E' gives "[Thread:1234] <E>: "; 64 bytes hold this for any unsigned
  // long.
  snprintf(head, sizeof head, "[Thread:%lx] <%c>: ", currentTaskId(), level);
  std::string text(head);
  text += function;
  text += ' ';
  text += file;
  text += ':';
  text += std::to_string(line);
  text += " - ";

  va_list args;
  va_start(args, format);
  text += formatMessage(format, &args);
  va_end(args);
  // Only write() counts, so lines from plain() and marker() never raise problemCount(), marker's
  // "<W>" included.
  if (level == 'W' || level == 'E') ++problems;
  emit(text);
}

unsigned long problemCount() { return problems.load(); }

void plain(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatMessage(format, &args);
  va_end(args);
  emit(text);
}

void marker(const char* what, const char* function, const char* file, int line) {
  emit(std::string("<W>: ") + what + " " + function + " " + file + ":" + std::to_string(line));
}

// An empty Sink sends lines to standard error again; the swap waits for any line being emitted to
// finish.
void setSink(Sink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  currentSink() = std::move(sink);
}

}  // namespace mirovale::log
