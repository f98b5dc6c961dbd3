// Runs the kohport executable as a user would and checks what it says, what
// it writes and what it leaves behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace kohport {
namespace {

using test::RunResult;

// Runs kohport with `args` through the shell, after the shell commands
// `prefix` (variables, limits); standard error is captured, standard output
// goes to `outFile`.
RunResult RunKohport(const std::vector<std::string>& args, const std::string& prefix = "",
                     const std::string& outFile = "/dev/null") {
  return test::RunProgram(KOHPORT_EXE, args, "/dev/null", prefix, outFile);
}

const std::string kIrisMap = std::string(KOHPORT_EXAMPLES) + "/iris_6x6.kmap";

std::string IrisGolden() {
  return test::ReadFile(std::string(KOHPORT_TEST_DATA) + "/Kohonen/iris_6x6.net");
}

// One failure report: a single line of text.
void ExpectOneLine(const RunResult& r) {
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

// A scratch directory per test.
class KohportCliTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch.Path(name); }
  std::vector<std::string> Entries() const { return scratch.Entries(); }

  const test::ScratchDir scratch{"kohport"};
  const std::string dir = scratch.Dir();
};

TEST_F(KohportCliTest, WrongNumberOfArgumentsPrintsUsage) {
  const std::string out = Path("usage_out.net");
  for (const auto& args :
       std::vector<std::vector<std::string>>{{}, {kIrisMap}, {kIrisMap, out, "extra"}}) {
    SCOPED_TRACE(args.size());
    const RunResult r = RunKohport(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Usage: kohport OldFileName NewFileName\n");
  }
  EXPECT_TRUE(Entries().empty());  // no file touched
}

TEST_F(KohportCliTest, ConvertsALegacyMap) {
  const std::string out = Path("iris.net");
  const RunResult r = RunKohport({kIrisMap, out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::ReadFile(out), IrisGolden());
  EXPECT_EQ(Entries(), std::vector<std::string>{"iris.net"});
}

TEST_F(KohportCliTest, ReplacesAnExistingFileAndKeepsItsPermissions) {
  const std::string out = Path("iris.net");
  test::WriteFile(out, "old contents, longer than nothing\n");
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  EXPECT_EQ(RunKohport({kIrisMap, out}).status, 0);
  EXPECT_EQ(test::ReadFile(out), IrisGolden());
  struct stat st;
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(KohportCliTest, OutputIsTheSameInALocaleWithADecimalComma) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  std::setlocale(LC_ALL, "C");
  const std::string out = Path("iris.net");
  const RunResult r = RunKohport({kIrisMap, out}, "LC_ALL=de_DE.UTF-8 ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::ReadFile(out), IrisGolden());
}

TEST_F(KohportCliTest, MissingOldFileIsReportedAndNothingIsCreated) {
  const std::string out = Path("new.net");
  const RunResult r = RunKohport({Path("no-such-map.kmap"), out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unable to open file\n");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(KohportCliTest, MalformedOldFileIsReportedInOneLineAndTheDestinationSurvives) {
  const std::string old = Path("broken.kmap");
  const std::string out = Path("keep.net");
  test::WriteFile(out, "keep me\n");
  for (const char* text : {"", "TITLE: t\nINPUTS: 2\n", "INPUTS: 2\nMAPSIZE: 1\nX Y a b\n0 0 1\n",
                           "INPUTS: 2\nMAPSIZE: 1\nX Y a b\n0 0 1 x\n"}) {
    SCOPED_TRACE(text);
    test::WriteFile(old, text);
    ExpectOneLine(RunKohport({old, out}));
    EXPECT_EQ(test::ReadFile(out), "keep me\n");
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"broken.kmap", "keep.net"}));
}

TEST_F(KohportCliTest, UnwritableDestinationsGiveOneLineAndNoFile) {
  struct Case {
    std::string what;
    std::string destination;
    std::string message;
  };
  ASSERT_EQ(::mkdir(Path("subdir").c_str(), 0755), 0);
  const std::vector<Case> cases = {
      {"missing directory", Path("missing/iris.net"), "Error on File Open\n"},
      {"a directory", Path("subdir"), "Error on File Open\n"},
      {"empty name", "", "Error on File Open\n"},
      {"full device", "/dev/full", "Error writing file /dev/full: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.destination == "/dev/full" && ::access("/dev/full", W_OK) != 0) continue;
    const RunResult r = RunKohport({kIrisMap, c.destination});
    ExpectOneLine(r);
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"subdir"});
  struct stat st;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));  // written to, not replaced
}

TEST_F(KohportCliTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  const std::string out = Path("keep.net");
  test::WriteFile(out, "keep me\n");
  // A file size limit of one block makes the write fail (SIGXFSZ ignored,
  // so write reports EFBIG).
  const RunResult r = RunKohport({kIrisMap, out}, "trap '' XFSZ; ulimit -f 1; ");
  ExpectOneLine(r);
  EXPECT_EQ(r.err, "Error writing file " + out + ": File too large\n");
  EXPECT_EQ(test::ReadFile(out), "keep me\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.net"});
}

// Without help from the shell: kohport itself ignores SIGXFSZ while it
// writes, so the limit is a reported failure and not a silent death.
TEST_F(KohportCliTest, FileSizeLimitIsAReportedFailure) {
  const std::string out = Path("limited.net");
  const RunResult r = RunKohport({kIrisMap, out}, "ulimit -f 1; ");
  ExpectOneLine(r);
  EXPECT_EQ(r.err, "Error writing file " + out + ": File too large\n");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(KohportCliTest, EchoedPathsStayOnOneLine) {
  const std::string out = Path("two\nlines\x1b.net");
  const RunResult r = RunKohport({kIrisMap, out}, "ulimit -f 1; ");
  ExpectOneLine(r);
  EXPECT_EQ(r.err, "Error writing file " + dir + "/two\\nlines\\x1b.net: File too large\n");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(KohportCliTest, LongestLegalNamesAreWritten) {
  for (const std::size_t length : {243u, 244u, 255u}) {
    SCOPED_TRACE(length);
    const std::string out = Path(std::string(length, 'k'));
    const RunResult r = RunKohport({kIrisMap, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFile(out), IrisGolden());
    ASSERT_EQ(::unlink(out.c_str()), 0);
  }
  EXPECT_TRUE(Entries().empty());
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOHPORT_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KOHPORT_TEST_ASAN 1
#endif

// An endless input is refused at the 1 GiB cap with memory near the cap:
// the address space limit leaves no room for the old and the new buffer of
// a doubling growth (1.5 GiB at once).
TEST_F(KohportCliTest, EndlessInputIsRefusedWithMemoryNearTheCap) {
#ifdef KOHPORT_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#else
  if (::access("/dev/zero", R_OK) != 0) GTEST_SKIP() << "no /dev/zero";
  const RunResult r = RunKohport({"/dev/zero", Path("zero.net")}, "ulimit -v 1400000; ");
  ExpectOneLine(r);
  EXPECT_EQ(r.err, "Input longer than 1073741824 bytes\n");
  EXPECT_TRUE(Entries().empty());
#endif
}

TEST_F(KohportCliTest, DevicesAndLinksAreWrittenThrough) {
  // Standard output as the destination: written directly.
  const std::string captured = Path("stdout.txt");
  EXPECT_EQ(RunKohport({kIrisMap, "/dev/stdout"}, "", captured).status, 0);
  EXPECT_EQ(test::ReadFile(captured), IrisGolden());

  // A symbolic link: its target is replaced and the link stays a link.
  const std::string target = Path("target.net");
  const std::string link = Path("link.net");
  test::WriteFile(target, "old\n");
  ASSERT_EQ(::symlink("target.net", link.c_str()), 0);
  EXPECT_EQ(RunKohport({kIrisMap, link}).status, 0);
  EXPECT_EQ(test::ReadFile(target), IrisGolden());
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.net", "stdout.txt", "target.net"}));
}

}  // namespace
}  // namespace kohport

namespace kohport {
namespace {

// A destination whose reader has gone away: the write fails with EPIPE and is
// reported like any other failed write, not as a death by SIGPIPE.
TEST(KohportCliPipeTest, ClosedPipeIsAReportedWriteFailure) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // no reader
  const std::string errFile = testing::TempDir() + "pipe_stderr_" + std::to_string(::getpid());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    std::FILE* err = std::freopen(errFile.c_str(), "w", stderr);
    (void)err;
    ::execl(KOHPORT_EXE, KOHPORT_EXE, kIrisMap.c_str(), "/dev/stdout", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int raw = 0;
  ASSERT_EQ(::waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string err = test::ReadFile(errFile);
  std::remove(errFile.c_str());
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
}  // namespace kohport
