// What every kohmap command shares: its exceptions, loading a map with a
// message that names the file, writing results so that a failure leaves
// nothing partial, and number texts.
//
// Error policy: a failure a user can cause is a CommandError (or a DataError
// from the data reader) with a one-line message; main() prints it as
// "kohmap: <message>" on standard error and exits with status 1. A command
// whose result is a failure it has already printed (verify finding a
// difference, lint finding an error) throws ExitStatus.
#ifndef KOHPORT_KOHMAP_COMMANDSUPPORT_H
#define KOHPORT_KOHMAP_COMMANDSUPPORT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileHandler/ReaderLimits.h"
#include "MapFiles/MapFile.h"

namespace CLI {
class App;
}  // namespace CLI

namespace kohmap {

class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the program with `status` and no further message.
struct ExitStatus {
  int status;
};

// LoadMapFile, its refusals turned into CommandError "PATH: message", its
// warnings (a .cod file's dropped labels) written to standard error.
// `format`: a format's name (kohport::ParseMapFormat) to read the file as,
// or empty to tell the format from the content.
kohport::MapFile LoadMap(const std::string& path, const std::string& format = "");
// The content of a map file, read once as LoadMapFile reads it, and the map
// in such a content: for a command that needs both from an input that can be
// read only once (a pipe).
std::string ReadMapText(const std::string& path);
kohport::MapFile LoadMapText(const std::string& path, const std::string& text,
                             const std::string& format = "");
// The option --format FORMAT of a command that reads a map: one of the map
// formats' names, for a file whose content leaves its format in doubt.
void AddMapFormatOption(CLI::App& command, std::string& format);
// The argument MAP (required) of a command, and its --format.
void AddMapArgument(CLI::App& command, std::string& path, std::string& format);

// The destination of a command's result: standard output for "-", else a
// file. The bytes written to Stream() reach the destination only at Commit():
// a file is written beside its destination and renamed into place; standard
// output receives a spool (a temporary file, so memory stays bounded) copied
// out at once. Without Commit (an exception), nothing at all is written.
class ResultSink {
 public:
  explicit ResultSink(const std::string& path);
  ~ResultSink();
  ResultSink(const ResultSink&) = delete;
  ResultSink& operator=(const ResultSink&) = delete;

  std::ostream& Stream();
  // Throws CommandError when a write, the copy or the rename fails.
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// A double as the shortest text that reads back to the same value ("%.17g"
// trimmed: std::to_chars), locale-independent; "nan", "inf", "-inf".
std::string NumberText(double v);

// A label as the tables of label and quality write it: as it is when it
// holds no blank, '=', '"', '\\' or control character (so "name=count"
// entries split at blanks and the last '='), else in double quotes with '"',
// '\\', tab, line feed and carriage return escaped as \", \\, \t, \n and \r
// and other control characters as \xHH.
std::string LabelField(const std::string& label);

// --grid's "AxB", "A" or "AxBxC": the grid sizes in X, Y, ... order, each
// from 1 to 1000000; CommandError otherwise.
std::vector<int> ParseGrid(const std::string& text);
// Sizes as --grid writes them: "7x5", "35".
std::string GridText(const std::vector<int>& sizes);

// The whole content of the file at `path`, or CommandError "PATH: reason".
// A file that is not a regular file (a pipe, a device such as /dev/zero) is
// read up to `cap` bytes and refused past them ("PATH: input longer than
// N bytes"), as the map readers refuse such inputs.
std::string ReadWholeFile(const std::string& path,
                          std::int64_t cap = kohport::ReaderLimits{}.maxStreamBytes);

// Prints "kohmap: " + `scale`'s warning on standard error, if it has one.
class ScaleCheck;
void WarnAbout(const ScaleCheck& scale);

// What the warning of WarnAbout is based on, for the commands' help.
constexpr const char* kScaleWarningNote =
    "A warning on standard error says when at least one row in ten lies far outside the map's\n"
    "weights: an input more than one weight range (the input's largest minus smallest weight\n"
    "over the units) below the smallest weight or above the largest. Such data probably lack\n"
    "the scaling (centring, dividing by the spread) the map was trained with.";

// Writes `text` to standard output whole, or throws CommandError.
void WriteStdout(const std::string& text);

}  // namespace kohmap

#endif
