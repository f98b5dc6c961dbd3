// SafeOutputFile: the sink through which whole files are written, so that a
// failure is never reported as success and a destination is never left
// half-written.
//
// Where the bytes go, decided when the sink is opened:
//  - The destination names a descriptor the process holds (/dev/stdout,
//    /dev/stderr, /dev/fd/N, /proc/self/fd/N, directly or through links):
//    the bytes are written through that descriptor (a duplicate of it), where
//    it stands, so a shell's `>>` appends and what others wrote to it before
//    stays. It must be open for writing.
//  - The destination is absent or a regular file: the bytes go to a new
//    temporary file in the same directory, which Commit renames over the
//    destination. An existing file keeps its permission bits (not its owner,
//    and other hard links to it keep the old contents); a new file gets
//    0666 less the umask. Until Commit succeeds the destination is untouched.
//  - The destination exists and is not a regular file (a device such as
//    /dev/full or /dev/stdout, a FIFO): the bytes are written to it directly,
//    since renaming over it would replace the node instead of writing to it.
//  - A symbolic link is followed to its final target, and that target is the
//    destination as above: a regular or absent target is replaced atomically
//    and the link keeps pointing at it; a dangling link's target is created.
//    When the resolved path does not name the file the link opens (links of
//    /proc such as /dev/stdout redirected to a deleted file), the link is
//    written through directly.
//
// The temporary file is named ".kohport-<pid>-<n>.tmp", short enough to fit
// beside a destination of any legal name. An existing regular destination
// that the user may not open for writing is refused, as a plain open would
// refuse it. The temporary file is removed on every failure and, when the
// program has left SIGINT, SIGTERM and SIGHUP at their default action, on
// those signals too: a handler removes it and the process then ends by the
// same signal. Only SIGKILL can leave it behind.
//
// The data are not forced to stable storage (no fsync): the rename makes the
// new file appear whole to every other process, not across a power failure.
//
// Errors are FileTools::Error with `output` pointing at the sink's stream:
// "Error on File Open" when the destination or the temporary file cannot be
// created or opened, or the destination may not be written (its `detail`:
// "cannot open <path> for writing: <reason>"); "Error writing file <path>: <reason>"
// for a failed write or flush, "Error closing file <path>: <reason>", "Error replacing file <path>:
// <reason>" for a failed rename. The path in a message has its control characters escaped
// (PrintablePath), so a message is one line.
#ifndef KOHPORT_FILEHANDLER_OUTPUTFILE_H
#define KOHPORT_FILEHANDLER_OUTPUTFILE_H

#include <memory>
#include <ostream>
#include <string>

namespace kohport {

// `path` with each control character written as an escape ("\n", "\t",
// "\x1b"), so that a message that shows it stays on one line.
std::string PrintablePath(const std::string& path);

class SafeOutputFile {
 public:
  // Opens the sink for `path` (the temporary file, the device itself, or a
  // duplicate of the descriptor it names). Throws FileTools::Error "Error on
  // File Open", its detail naming the path and the reason.
  explicit SafeOutputFile(const std::string& path);
  // Without a successful Commit: closes and removes the temporary file; the
  // destination stays as it was (a device may have received some bytes).
  ~SafeOutputFile();

  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;

  // The stream to write to; buffered, written to the file in large pieces.
  // Once a write fails, further writes are dropped and the stream is bad.
  std::ostream& Stream() noexcept { return stream; }

  // Flushes, checks every write and the close, and only then renames the
  // temporary file into place. Throws FileTools::Error on any failure, after
  // removing the temporary file. Call at most once.
  void Commit();

 private:
  class Buffer;

  void Discard() noexcept;

  std::string destination;  // the path given by the caller, for messages
  std::string finalPath;    // the path renamed over (links resolved)
  std::string tempPath;     // empty when writing directly
  int fd = -1;
  int tempSlot = -1;  // the signal handler's record of tempPath, or -1
  bool finished = false;
  std::unique_ptr<Buffer> buffer;
  std::ostream stream;
};

}  // namespace kohport

#endif
