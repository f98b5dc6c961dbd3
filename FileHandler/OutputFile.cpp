#include "FileHandler/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <streambuf>
#include <vector>

#include "FileHandler/ParseTools.h"
#include "common/Assert.h"

namespace kohport {

// A stream buffer over a file descriptor that remembers the first failed
// write. After a failure it drops every further byte and reports failure to
// the stream, so a full disk stops the writer's output at once.
class SafeOutputFile::Buffer : public std::streambuf {
 public:
  explicit Buffer(int fd) : fd(fd), area(kSize) { setp(area.data(), area.data() + area.size()); }

  // 0, or the errno of the first failed write.
  int Failure() const noexcept { return failure; }

  // Writes out what is buffered; false on failure.
  bool Flush() {
    const bool ok = WriteAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(area.data(), area.data() + area.size());
    return ok;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (failure != 0) return 0;
    const std::streamsize room = epptr() - pptr();
    if (n <= room) {
      std::memcpy(pptr(), s, static_cast<std::size_t>(n));
      pbump(static_cast<int>(n));
      return n;
    }
    if (!Flush()) return 0;
    if (n >= static_cast<std::streamsize>(area.size())) {
      return WriteAll(s, static_cast<std::size_t>(n)) ? n : 0;
    }
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }

  int sync() override { return Flush() ? 0 : -1; }

 private:
  static constexpr std::size_t kSize = 1 << 18;

  bool WriteAll(const char* p, std::size_t n) {
    if (failure != 0) return false;
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failure = w < 0 ? errno : EIO;
        return false;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  int fd;
  int failure = 0;
  std::vector<char> area;
};

namespace {

[[noreturn]] void Fail(std::ostream* out, std::string message) {
  throw FileTools::Error{std::move(message), nullptr, out};
}

std::string Reason(int error) {
  return std::strerror(error);
}

// "Error on File Open", the converter's words, with the path and the
// system's reason `error` in the error's detail.
[[noreturn]] void FailOpen(std::ostream* out, const std::string& path, int error) {
  throw FileTools::Error{
      "Error on File Open", nullptr, out,
      path.empty() ? std::string("no output file name given")
                   : "cannot open " + PrintablePath(path) + " for writing: " + Reason(error)};
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The descriptor number N when `path` names an entry of this process's
// descriptor table ("/proc/self/fd/N", "/dev/fd/N", "/proc/<pid>/fd/N", a
// thread's table), else -1. The directory is compared after resolving it, so
// every spelling of the table is seen.
int DescriptorEntry(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return -1;
  const std::string digits = path.substr(slash + 1);
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  char* real = ::realpath(DirectoryOf(path).c_str(), nullptr);
  if (real == nullptr) return -1;
  const std::string table = real;
  std::free(real);
  const std::string own = "/proc/" + std::to_string(::getpid());
  const bool process = table == own + "/fd";
  const bool thread = table.rfind(own + "/task/", 0) == 0 && table.size() > own.size() + 9 &&
                      table.compare(table.size() - 3, 3, "/fd") == 0;
  return process || thread ? std::stoi(digits) : -1;
}

// Follows symbolic links from `path` to the path of the final target (which
// may not exist). Returns 0, or the errno of a link that cannot be read or
// ELOOP for a chain that is too long. When a step of the chain names an entry
// of the process's descriptor table (/dev/stdout does), stops there and sets
// `descriptor` to its number; it is -1 otherwise.
int ResolveLinks(std::string path, std::string& resolved, int& descriptor) {
  descriptor = -1;
  for (int hops = 0; hops < 40; ++hops) {
    descriptor = DescriptorEntry(path);
    struct stat st;
    if (descriptor >= 0 || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      resolved = path;
      return 0;
    }
    // st_size is the target's length, except for the links of /proc, which say 0.
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= target.size()) return ENAMETOOLONG;
    const std::string next(target.data(), static_cast<std::size_t>(n));
    path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  return ELOOP;
}

// A descriptor of this process's own that is open for writing, duplicated
// so that closing the copy leaves the original open; -1 with errno set
// otherwise.
int DuplicateForWriting(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0) return -1;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

// The temporary files being written, for the handler of the signals that end
// a process, which removes them before the process ends. Only pointers are
// stored and read, so the handler touches nothing that a signal may have
// interrupted halfway.
constexpr int kTempSlots = 64;
std::atomic<const char*> pendingTemps[kTempSlots];

// SIGINT, SIGTERM, SIGHUP: what a user or a session manager sends to stop a
// program. SIGKILL cannot be caught.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTempsAndResignal(int sig) {
  for (std::atomic<const char*>& slot : pendingTemps) {
    if (const char* path = slot.load()) ::unlink(path);
  }
  // End as the signal would have ended the process: the signal is blocked
  // while this handler runs and is delivered with its default action on return.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

// Installs the handler, once, for each ending signal that still has its
// default action; a signal that the program ignores or handles itself is left
// to the program.
void InstallTempRemoval() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int sig : kEndingSignals) {
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
          (current.sa_flags & SA_SIGINFO) != 0) {
        continue;
      }
      struct sigaction handler {};
      handler.sa_handler = RemoveTempsAndResignal;
      sigemptyset(&handler.sa_mask);
      for (const int other : kEndingSignals) sigaddset(&handler.sa_mask, other);
      ::sigaction(sig, &handler, nullptr);
    }
  });
}

// Records `path` for removal on a signal; returns the slot, or -1 when every
// slot is taken (the file is then removed on every path but a signal).
int RecordTemp(const char* path) {
  InstallTempRemoval();
  for (int i = 0; i < kTempSlots; ++i) {
    const char* expected = nullptr;
    if (pendingTemps[i].compare_exchange_strong(expected, path)) return i;
  }
  return -1;
}

void ForgetTemp(int slot) {
  if (slot >= 0) pendingTemps[slot].store(nullptr);
}

// Whether a plain open for writing of the existing file `path` would succeed:
// a file the user may not write is refused, not replaced.
bool MayWrite(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int OpenDirect(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

SafeOutputFile::SafeOutputFile(const std::string& path) : destination(path), stream(nullptr) {
  const auto openFailure = [this](int error) { FailOpen(&stream, destination, error); };
  if (path.empty()) openFailure(ENOENT);

  // A descriptor the process already holds (/dev/stdout, /dev/fd/3) is
  // written through, where it stands: the shell may have opened it to append,
  // or written before us, and reopening or replacing its file would lose that.
  int descriptor = -1;
  if (const int error = ResolveLinks(path, finalPath, descriptor)) openFailure(error);
  if (descriptor >= 0) {
    fd = DuplicateForWriting(descriptor);
    if (fd < 0) openFailure(errno);
    buffer = std::make_unique<Buffer>(fd);
    stream.rdbuf(buffer.get());
    return;
  }

  struct stat target;  // what opening `path` would reach, links followed
  const bool exists = ::stat(path.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) openFailure(errno);

  bool direct = exists && !S_ISREG(target.st_mode);
  if (!direct) {
    struct stat resolved;
    if (exists && (::stat(finalPath.c_str(), &resolved) != 0 || resolved.st_dev != target.st_dev ||
                   resolved.st_ino != target.st_ino)) {
      direct = true;  // the link does not lead to a path naming its file
    }
  }

  if (direct) {
    fd = OpenDirect(path);
    if (fd < 0) openFailure(errno);
  } else {
    if (exists && !MayWrite(finalPath)) openFailure(errno);
    // A short name, so that it fits beside a destination of any legal name.
    const std::string stem =
        DirectoryOf(finalPath) + "/.kohport-" + std::to_string(::getpid()) + "-";
    int error = 0;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      tempPath = stem + std::to_string(attempt) + ".tmp";
      // Recorded before it exists, so that no signal can leave it behind.
      tempSlot = RecordTemp(tempPath.c_str());
      fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        error = errno;
        ForgetTemp(tempSlot);
        tempSlot = -1;
        if (error != EEXIST && error != EINTR) break;
      }
    }
    if (fd < 0) {
      tempPath.clear();
      openFailure(error);
    }
  }
  // From here on the destructor would not run: undo the open on any failure.
  try {
    if (!tempPath.empty() && exists && ::fchmod(fd, target.st_mode & 0777) != 0) openFailure(errno);
    buffer = std::make_unique<Buffer>(fd);
  } catch (...) {
    Discard();
    throw;
  }
  stream.rdbuf(buffer.get());
}

SafeOutputFile::~SafeOutputFile() {
  if (!finished) Discard();
}

void SafeOutputFile::Discard() noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!tempPath.empty()) ::unlink(tempPath.c_str());
  ForgetTemp(tempSlot);
  tempSlot = -1;
  tempPath.clear();
  finished = true;
}

void SafeOutputFile::Commit() {
  KOH_ASSERT(!finished, "SafeOutputFile committed twice");
  const bool flushed = buffer->Flush();
  const int writeError = buffer->Failure();
  if (!flushed || writeError != 0 || !stream.good()) {
    Discard();
    Fail(&stream, "Error writing file " + PrintablePath(destination) + ": " +
                      Reason(writeError ? writeError : EIO));
  }
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0 && errno != EINTR) {
    const int error = errno;
    Discard();
    Fail(&stream, "Error closing file " + PrintablePath(destination) + ": " + Reason(error));
  }
  if (!tempPath.empty() && ::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
    const int error = errno;
    Discard();
    Fail(&stream, "Error replacing file " + PrintablePath(destination) + ": " + Reason(error));
  }
  ForgetTemp(tempSlot);
  tempSlot = -1;
  tempPath.clear();
  finished = true;
}

std::string PrintablePath(const std::string& path) {
  std::string shown;
  shown.reserve(path.size());
  for (const char ch : path) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += ch;
      continue;
    }
    switch (ch) {
      case '\n':
        shown += "\\n";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\t':
        shown += "\\t";
        break;
      default: {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        shown += hex;
      }
    }
  }
  return shown;
}

}  // namespace kohport
