// Small helpers shared by the test binaries.
#ifndef KOHPORT_TESTS_TESTUTIL_H
#define KOHPORT_TESTS_TESTUTIL_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kohport::test {

// `text` as a POSIX extended regular expression matching exactly itself.
inline std::string RegexQuote(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The whole assertion report for `expr` at `file`:`line`, anchored, as a regex.
inline std::string AssertionReport(const std::string& expr, const std::string& file, int line) {
  return "^" +
         RegexQuote("\nAssertion failed: " + expr + ", file " + file + ", line " +
                    std::to_string(line) + "\n\nAbnormal program termination\n") +
         "$";
}

// Same, for an assertion in library code whose file and line the test does
// not pin down.
inline std::string AssertionReportAnyPlace(const std::string& expr) {
  return "^" + RegexQuote("\nAssertion failed: " + expr + ", file ") + "[^\n]*, line [0-9]+" +
         RegexQuote("\n\nAbnormal program termination\n") + "$";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// `text` quoted for the POSIX shell: in single quotes, each single quote in
// it written as '\''.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A fresh directory under the test temporary directory, removed with all
// that is in it when the object goes. Its name starts with `prefix`.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "kohport") {
    std::string pattern = ::testing::TempDir() + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category());
    dir = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Dir() const { return dir; }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // Writes `bytes` to the file `name` here and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    WriteFile(Path(name), bytes);
    return Path(name);
  }
  // The names of the entries, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string dir;
};

struct RunResult {
  int status = -1;  // the exit status; 128 + the signal's number when a signal ended it
  std::string out;  // standard output, unless it went to a file
  std::string err;  // standard error
};

// Runs `program` with `args` through the shell, after the shell text
// `prefix` (variables, limits: "ulimit -n 3; "), standard input from the file
// `input`, standard output to the file `outFile` or, when that is empty,
// captured. Every argument is quoted.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input = "/dev/null", const std::string& prefix = "",
                            const std::string& outFile = "") {
  const ScratchDir capture("run");
  const std::string out = outFile.empty() ? capture.Path("stdout") : outFile;
  std::string command = prefix + ShellQuote(program);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  command += " <" + ShellQuote(input) + " >" + ShellQuote(out) + " 2>" +
             ShellQuote(capture.Path("stderr"));
  const int raw = std::system(command.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  if (outFile.empty()) r.out = ReadFile(out);
  r.err = ReadFile(capture.Path("stderr"));
  return r;
}

}  // namespace kohport::test

#endif
