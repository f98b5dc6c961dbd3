// The output sink: a file appears whole on Commit or not at all, and every
// failed write, flush, close or rename is reported.
#include "FileHandler/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FileHandler/ParseTools.h"
#include "TestUtil.h"

namespace kohport {
namespace {

class SafeOutputFileTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch.Path(name); }
  // Names in the directory, sorted.
  std::vector<std::string> Entries() const { return scratch.Entries(); }

  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
  }

  static void WriteWith(const std::string& path, const std::string& bytes) {
    SafeOutputFile file(path);
    file.Stream() << bytes;
    file.Commit();
  }

  const test::ScratchDir scratch{"sink"};
  const std::string dir = scratch.Dir();
};

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The message of the FileTools::Error that `f` throws, checking that the
// error names no input stream.
template <typename F>
std::string FailureOf(F&& f) {
  try {
    f();
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.input, nullptr);
    EXPECT_NE(e.output, nullptr);
    return e.message;
  }
  return "(no error)";
}

// The failure of writing 1 MiB to `path` under a file size limit of 4 KiB,
// with SIGXFSZ ignored as kohport ignores it: writes fail part way.
std::string FailureUnderFileSizeLimit(const std::string& path) {
  struct rlimit saved;
  if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return "(getrlimit failed)";
  void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
    std::signal(SIGXFSZ, savedHandler);
    return "(setrlimit failed)";
  }
  const std::string message = FailureOf([&] {
    SafeOutputFile file(path);
    file.Stream() << std::string(1 << 20, 'x');
    file.Commit();
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  return message;
}

TEST_F(SafeOutputFileTest, NewFileAppearsWholeOnlyOnCommit) {
  const std::string path = Path("new.net");
  {
    SafeOutputFile file(path);
    file.Stream() << "[NeuralNetwork]\n";
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);  // not there before Commit
    EXPECT_EQ(Entries().size(), 1u);              // only the temporary file
    file.Commit();
  }
  EXPECT_EQ(test::ReadFile(path), "[NeuralNetwork]\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"new.net"});
  EXPECT_EQ(ModeOf(path) & 07777, 0666 & ~CurrentUmask());
}

TEST_F(SafeOutputFileTest, ExistingFileIsReplacedAndKeepsItsPermissions) {
  const std::string path = Path("old.net");
  test::WriteFile(path, "old contents that are longer than the new ones\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  {
    SafeOutputFile file(path);
    file.Stream() << "new\n";
    file.Stream().flush();
    EXPECT_EQ(test::ReadFile(path), "old contents that are longer than the new ones\n");
    file.Commit();
  }
  EXPECT_EQ(test::ReadFile(path), "new\n");
  EXPECT_EQ(ModeOf(path) & 07777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"old.net"});
}

TEST_F(SafeOutputFileTest, DestructionWithoutCommitLeavesEverythingAsItWas) {
  const std::string existing = Path("existing.net");
  test::WriteFile(existing, "keep\n");
  {
    SafeOutputFile file(existing);
    file.Stream() << std::string(1 << 20, 'x');
  }
  {
    SafeOutputFile file(Path("absent.net"));
    file.Stream() << "partial";
  }
  EXPECT_EQ(test::ReadFile(existing), "keep\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"existing.net"});
}

TEST_F(SafeOutputFileTest, LargeAndSmallWritesArriveInOrder) {
  std::string expected;
  const std::string path = Path("big.net");
  {
    SafeOutputFile file(path);
    for (int i = 0; i < 200000; ++i) {
      const std::string piece = std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
      file.Stream() << piece;
      expected += piece;
      if (i % 50000 == 0) {
        const std::string block(1 << 19, static_cast<char>('a' + i % 26));
        file.Stream().write(block.data(), static_cast<std::streamsize>(block.size()));
        expected += block;
      }
    }
    file.Commit();
  }
  EXPECT_EQ(test::ReadFile(path), expected);
}

TEST_F(SafeOutputFileTest, DestinationsThatCannotBeCreatedAreRefused) {
  for (const std::string& path : {Path("missing/dir/out.net"), dir, dir + "/", std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FailureOf([&] { SafeOutputFile file(path); }), "Error on File Open");
  }
  test::WriteFile(Path("plain"), "");
  EXPECT_EQ(FailureOf([&] { SafeOutputFile file(Path("plain/out.net")); }), "Error on File Open");
  EXPECT_EQ(Entries(), std::vector<std::string>{"plain"});
}

TEST_F(SafeOutputFileTest, FullDeviceIsReportedAndNotReplaced) {
  SafeOutputFile file("/dev/full");
  file.Stream() << "[FormatVersion = 1.0]\n";
  EXPECT_EQ(FailureOf([&] { file.Commit(); }),
            "Error writing file /dev/full: No space left on device");
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/full")));
}

TEST_F(SafeOutputFileTest, WriteFailureStopsTheStreamAtOnce) {
  SafeOutputFile file("/dev/full");
  const std::string block(1 << 20, 'x');
  file.Stream().write(block.data(), static_cast<std::streamsize>(block.size()));
  EXPECT_TRUE(file.Stream().bad());
  EXPECT_EQ(FailureOf([&] { file.Commit(); }),
            "Error writing file /dev/full: No space left on device");
}

TEST_F(SafeOutputFileTest, DevicesAreWrittenDirectly) {
  WriteWith("/dev/null", "discarded\n");
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
}

TEST_F(SafeOutputFileTest, FifoIsWrittenDirectly) {
  const std::string path = Path("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = test::ReadFile(path); });
  const std::string bytes(300000, 'f');
  WriteWith(path, bytes);
  reader.join();
  EXPECT_EQ(received, bytes);
  EXPECT_TRUE(S_ISFIFO(ModeOf(path)));
}

TEST_F(SafeOutputFileTest, SymbolicLinkIsFollowedAndItsTargetReplaced) {
  test::WriteFile(Path("target.net"), "old\n");
  ASSERT_EQ(::chmod(Path("target.net").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("target.net", Path("link.net").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/link.net").c_str(), Path("link2.net").c_str()), 0);
  WriteWith(Path("link2.net"), "new\n");
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("link.net"))));
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("link2.net"))));
  EXPECT_EQ(test::ReadFile(Path("target.net")), "new\n");
  EXPECT_EQ(ModeOf(Path("target.net")) & 07777, 0604u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.net", "link2.net", "target.net"}));
}

TEST_F(SafeOutputFileTest, DanglingSymbolicLinkCreatesItsTarget) {
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("sub/created.net", Path("link.net").c_str()), 0);
  WriteWith(Path("link.net"), "made\n");
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("link.net"))));
  EXPECT_EQ(test::ReadFile(Path("sub/created.net")), "made\n");
}

TEST_F(SafeOutputFileTest, SymbolicLinkToADeviceWritesTheDevice) {
  ASSERT_EQ(::symlink("/dev/full", Path("full").c_str()), 0);
  SafeOutputFile file(Path("full"));
  file.Stream() << "x";
  EXPECT_EQ(FailureOf([&] { file.Commit(); }),
            "Error writing file " + Path("full") + ": No space left on device");
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("full"))));
}

TEST_F(SafeOutputFileTest, SymbolicLinkLoopIsRefused) {
  ASSERT_EQ(::symlink("b", Path("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", Path("b").c_str()), 0);
  EXPECT_EQ(FailureOf([&] { SafeOutputFile file(Path("a")); }), "Error on File Open");
}

// A file size limit makes writes to a regular file fail part way: the old
// destination survives and no temporary file is left behind.
TEST_F(SafeOutputFileTest, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
  const std::string path = Path("kept.net");
  test::WriteFile(path, "old\n");
  const std::string message = FailureUnderFileSizeLimit(path);
  EXPECT_EQ(message, "Error writing file " + path + ": File too large");
  EXPECT_EQ(test::ReadFile(path), "old\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.net"});
}

// A destination name of any legal length: the temporary file beside it has a
// short name of its own.
TEST_F(SafeOutputFileTest, LongestLegalNamesAreWritten) {
  for (const std::size_t length : {200u, 244u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    WriteWith(Path(name), "long\n");
    EXPECT_EQ(test::ReadFile(Path(name)), "long\n");
    ASSERT_EQ(::unlink(Path(name).c_str()), 0);
  }
  EXPECT_TRUE(Entries().empty());
}

// Opening a file the user may not write fails as a plain open would: the
// file is not replaced. Root may write any file, so a root run checks it in
// a child that has become the user nobody.
TEST_F(SafeOutputFileTest, WriteProtectedDestinationIsRefused) {
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  test::WriteFile(Path("readonly.net"), "keep\n");
  test::WriteFile(Path("others.net"), "keep\n");
  ASSERT_EQ(::chmod(Path("readonly.net").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(Path("others.net").c_str(), 0644), 0);
  if (root) {
    ASSERT_EQ(::chown(Path("readonly.net").c_str(), kNobody, kNobody), 0);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(77);
    int refused = 0;
    for (const char* name : {"readonly.net", "others.net"}) {
      if (!root && std::string(name) == "others.net") {
        ++refused;  // owned by this user: nothing to check without another user
        continue;
      }
      try {
        SafeOutputFile file(Path(name));
      } catch (const FileTools::Error& e) {
        if (e.message == "Error on File Open") ++refused;
      }
    }
    ::_exit(refused == 2 ? 0 : 1);
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFEXITED(raw));
  if (WEXITSTATUS(raw) == 77) GTEST_SKIP() << "cannot become the user nobody";
  EXPECT_EQ(WEXITSTATUS(raw), 0) << "a write-protected destination was opened";
  EXPECT_EQ(test::ReadFile(Path("readonly.net")), "keep\n");
  EXPECT_EQ(test::ReadFile(Path("others.net")), "keep\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"others.net", "readonly.net"}));
}

TEST(PrintablePathTest, ControlCharactersAreEscaped) {
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {"/tmp/plain name.net", "/tmp/plain name.net"},
      {"a\nb", "a\\nb"},
      {"a\r\tb", "a\\r\\tb"},
      {"esc\x1b[2J\x7f", "esc\\x1b[2J\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(PrintablePath(c.path), c.shown);
  }
}

TEST_F(SafeOutputFileTest, MessagesShowPathsOnOneLine) {
  const std::string path = Path("two\nlines.net");
  const std::string message = FailureUnderFileSizeLimit(path);
  EXPECT_EQ(message, "Error writing file " + dir + "/two\\nlines.net: File too large");
  EXPECT_TRUE(Entries().empty());
}

// A signal that ends the process while the file is written: the temporary
// file is removed and the process ends by that signal.
TEST_F(SafeOutputFileTest, EndingSignalsRemoveTheTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SafeOutputFile file(Path("out.net"));
      file.Stream() << std::string(1 << 20, 'x');
      file.Stream().flush();
      ::kill(::getpid(), sig);
      ::_exit(0);  // not reached
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFSIGNALED(raw)) << "exited with " << WEXITSTATUS(raw);
    EXPECT_EQ(WTERMSIG(raw), sig);
    EXPECT_TRUE(Entries().empty());
  }
}

// The detail of the FileTools::Error that `f` throws, checking its message.
template <typename F>
std::string OpenFailureDetail(F&& f) {
  try {
    f();
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.message, "Error on File Open");  // the converter's words stay
    return e.detail;
  }
  return "(no error)";
}

// A refused destination names itself and the system's reason.
TEST_F(SafeOutputFileTest, OpenFailuresNameThePathAndTheReason) {
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  const struct {
    std::string path;
    std::string detail;
  } cases[] = {
      {dir, "cannot open " + dir + " for writing: Is a directory"},
      {Path("missing/out.net"),
       "cannot open " + Path("missing/out.net") + " for writing: No such file or directory"},
      {Path("loop"),
       "cannot open " + Path("loop") + " for writing: Too many levels of symbolic links"},
      {"/dev/fd/987", "cannot open /dev/fd/987 for writing: Bad file descriptor"},
      {"", "no output file name given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OpenFailureDetail([&] { SafeOutputFile file(c.path); }), c.detail);
  }
}

// A path that names a descriptor of the process, in any spelling, is
// written through that descriptor where it stands: a file opened to append
// keeps what it held, and is neither truncated nor replaced.
TEST_F(SafeOutputFileTest, DescriptorPathsWriteThroughTheOpenDescriptor) {
  const std::string file = Path("appended.txt");
  test::WriteFile(file, "kept\n");
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string n = std::to_string(fd);
  ASSERT_EQ(::symlink(("/dev/fd/" + n).c_str(), Path("link").c_str()), 0);
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string expected = "kept\n";
  for (const std::string& path :
       {"/dev/fd/" + n, "/proc/self/fd/" + n, "/proc/" + std::to_string(::getpid()) + "/fd/" + n,
        "/dev/fd/./" + n, Path("link")}) {
    SCOPED_TRACE(path);
    WriteWith(path, "through " + path + "\n");
    expected += "through " + path + "\n";
    EXPECT_EQ(test::ReadFile(file), expected);
  }
  struct stat after;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);       // the same file, not a new one
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);  // still open
  ::close(fd);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"appended.txt", "link"}));
}

// /dev/stdout of a process whose standard output a shell opened with `>>`
// after writing a line itself: the line stays, the output follows it.
TEST_F(SafeOutputFileTest, StandardOutputRedirectedToAFileIsAppendedTo) {
  const std::string file = Path("stdout.txt");
  test::WriteFile(file, "header\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::dup2(fd, 1) != 1) ::_exit(2);
    try {
      SafeOutputFile out("/dev/stdout");
      out.Stream() << "output\n";
      out.Commit();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(test::ReadFile(file), "header\noutput\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"stdout.txt"});
}

// A descriptor open for reading only cannot take the output.
TEST_F(SafeOutputFileTest, ReadOnlyDescriptorIsRefused) {
  const std::string file = Path("readonly.txt");
  test::WriteFile(file, "keep\n");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string path = "/dev/fd/" + std::to_string(fd);
  EXPECT_EQ(OpenFailureDetail([&] { SafeOutputFile out(path); }),
            "cannot open " + path + " for writing: Bad file descriptor");
  ::close(fd);
  EXPECT_EQ(test::ReadFile(file), "keep\n");
}

}  // namespace
}  // namespace kohport
