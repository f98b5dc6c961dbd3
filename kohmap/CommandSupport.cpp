/*
 * Helpers shared by kohmap's commands: loading map files with their warnings printed and library
 * errors rewrapped as CommandError with the path in front, the MAP argument and --format option, a
 * ResultSink, and text helpers for numbers, labels, whole-file reads and grid sizes. ResultSink
 * writes a named file through SafeOutputFile, or spools standard output to a temporary file and
 * copies it out only on Commit, so a command that fails before committing leaves standard output
 * empty.
 */
#include "kohmap/CommandSupport.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>

#include "FileHandler/OutputFile.h"
#include "FileHandler/ParseTools.h"
#include "MapFiles/TextFields.h"
#include "kohmap/Analysis.h"

namespace kohmap {

namespace {

std::optional<kohport::MapFormat> FormatAsked(const std::string& format) {
  // An empty name means no format was asked for, so the file's content decides.
  if (format.empty()) return std::nullopt;
  return kohport::ParseMapFormat(format);  // --format checks the name
}

kohport::MapFile Loaded(kohport::MapFile file, const std::string& path) {
  // Each warning goes to standard error with the path, passed through PrintablePath.
  for (const std::string& w : file.warnings)
    std::cerr << "kohmap: warning: " << kohport::PrintablePath(path + ": " + w) << "\n";
  return file;
}

}  // namespace

kohport::MapFile LoadMap(const std::string& path, const std::string& format) {
  try {
    return Loaded(kohport::LoadMapFile(path, {}, FormatAsked(format)), path);
  } catch (const kohport::MapFileError& e) {
    throw CommandError(path + ": " + e.what());
  }
}

void AddMapFormatOption(CLI::App& command, std::string& format) {
  // The names --format accepts come from kMapFormats, so CLI rejects any other name before it is
  // parsed.
  std::vector<std::string> names;
  for (const kohport::MapFormat f : kohport::kMapFormats)
    names.emplace_back(kohport::MapFormatName(f));
  command
      .add_option("--format", format,
                  std::string("the map file's format (") + kohport::MapFormatNames() +
                      "); by default its content tells")
      ->check(CLI::IsMember(names));
}

void AddMapArgument(CLI::App& command, std::string& path, std::string& format) {
  command.add_option("MAP", path, "map file, in any map format")->required();
  AddMapFormatOption(command, format);
}

std::string ReadMapText(const std::string& path) {
  try {
    return kohport::ReadMapFileBytes(path);
  } catch (const kohport::MapFileError& e) {
    throw CommandError(path + ": " + e.what());
  }
}

kohport::MapFile LoadMapText(const std::string& path, const std::string& text,
                             const std::string& format) {
  try {
    return Loaded(kohport::LoadMapBytes(text, path, {}, FormatAsked(format)), path);
  } catch (const kohport::MapFileError& e) {
    throw CommandError(path + ": " + e.what());
  }
}

namespace {

// A stream buffer that writes to a C stream.
class FileBuffer : public std::streambuf {
 public:
  explicit FileBuffer(std::FILE* f) : file(f) {}

 protected:
  int_type overflow(int_type c) override {
    // An eof argument is a flush request; not_eof reports success without writing anything.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, file) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Returns the count fwrite took, so a short write shows as fewer characters and the ostream
    // marks itself bad.
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), file));
  }

 private:
  std::FILE* file;
};

}  // namespace

struct ResultSink::Impl {
  std::unique_ptr<kohport::SafeOutputFile> file;  // a named destination
  std::FILE* spool = nullptr;                     // standard output's spool
  std::unique_ptr<FileBuffer> buffer;
  std::unique_ptr<std::ostream> stream;

  // The spool comes from tmpfile, which the C library deletes once it is closed.
  ~Impl() {
    if (spool) std::fclose(spool);
  }
};

ResultSink::ResultSink(const std::string& path) : impl(std::make_unique<Impl>()) {
  if (path == "-") {
    impl->spool = std::tmpfile();
    if (impl->spool == nullptr)
      throw CommandError(std::string("cannot create a temporary file: ") + std::strerror(errno));
    impl->buffer = std::make_unique<FileBuffer>(impl->spool);
    impl->stream = std::make_unique<std::ostream>(impl->buffer.get());
  } else {
    try {
      impl->file = std::make_unique<kohport::SafeOutputFile>(path);
    } catch (const kohport::FileTools::Error& e) {
      throw CommandError(e.Detail());
    }
  }
}

ResultSink::~ResultSink() = default;

std::ostream& ResultSink::Stream() {
  return impl->file ? impl->file->Stream() : *impl->stream;
}

void ResultSink::Commit() {
  if (impl->file) {
    try {
      impl->file->Commit();
    } catch (const kohport::FileTools::Error& e) {
      throw CommandError(e.Detail());
    }
    return;
  }
  std::FILE* spool = impl->spool;
  // Failures are checked before copying: the stream state, the flush, and the spool's error flag.
  if (!*impl->stream || std::fflush(spool) != 0 || std::ferror(spool))
    throw CommandError(std::string("cannot write a temporary file: ") + std::strerror(errno));
  std::rewind(spool);
  char piece[1 << 16];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, spool)) > 0) {
    // A short write to stdout stops the copy; the ferror test after the loop then reports it.
    if (std::fwrite(piece, 1, got, stdout) != got) break;
  }
  if (std::ferror(spool) || std::fflush(stdout) != 0 || std::ferror(stdout))
    throw CommandError(std::string("cannot write standard output: ") + std::strerror(errno));
}

std::string NumberText(double v) {
  char buf[64];
  // to_chars gives the shortest text that reads back to the same double; "?" appears only if that
  // text does not fit in the buffer.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "?";
  return std::string(buf, end);
}

std::string LabelField(const std::string& label) {
  // A label is written bare only when it is non-empty and holds no byte up to space, no DEL, '=',
  // '"' or '\\'; otherwise it is quoted, so "a b" becomes "\"a b\"" and an empty label becomes
  // "\"\"".
  const bool plain = !label.empty() && std::none_of(label.begin(), label.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 0x7f || c == '=' || c == '"' || c == '\\';
  });
  if (plain) return label;
  std::string out = "\"";
  for (char c : label) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < ' ' || u == 0x7f) {
      const char* digits = "0123456789abcdef";
      out += "\\x";
      out += digits[u >> 4];
      out += digits[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ReadWholeFile(const std::string& path, std::int64_t cap) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw CommandError(path + ": cannot open: " + std::strerror(errno));
  // A pipe or a device (/dev/zero) may never end: read as far as the
  // readers read such inputs, and no further.
  struct stat st;
  // The cap applies only to inputs that are not regular files; a regular file is read whole.
  const bool regular = ::fstat(::fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode);
  std::string text;
  char piece[1 << 16];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file.get())) > 0) {
    text.append(piece, got);
    // The size is checked after each 64 KiB piece, so the text may pass the cap by up to one piece
    // before the error.
    if (!regular && static_cast<std::int64_t>(text.size()) > cap)
      throw CommandError(path + ": input longer than " + std::to_string(cap) + " bytes");
  }
  if (std::ferror(file.get())) throw CommandError(path + ": cannot read: " + std::strerror(errno));
  return text;
}

void WarnAbout(const ScaleCheck& scale) {
  const std::string warning = scale.Warning();
  if (!warning.empty()) std::fputs(("kohmap: " + warning + "\n").c_str(), stderr);
}

void WriteStdout(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    throw CommandError(std::string("cannot write standard output: ") + std::strerror(errno));
}

std::vector<int> ParseGrid(const std::string& text) {
  std::vector<int> sizes;
  std::size_t start = 0;
  for (;;) {
    // Sizes are separated by x or X, so "10X8x2" gives {10, 8, 2}; each part must parse as a count
    // no greater than 1000000 and be at least 1.
    const std::size_t x = text.find_first_of("xX", start);
    const std::string part = text.substr(start, x == std::string::npos ? x : x - start);
    const std::optional<std::int64_t> size = kohport::ParseCount(part);
    if (!size || *size > 1000000)
      throw CommandError("--grid: '" + text + "' is not sizes such as 10x8");
    if (*size < 1) throw CommandError("--grid: every size must be at least 1, not 0");
    sizes.push_back(static_cast<int>(*size));
    if (x == std::string::npos) break;
    start = x + 1;
  }
  return sizes;
}

std::string GridText(const std::vector<int>& sizes) {
  std::string text;
  // Joins the sizes with a lowercase x: {10, 8} gives "10x8".
  for (std::size_t k = 0; k < sizes.size(); ++k) text += (k ? "x" : "") + std::to_string(sizes[k]);
  return text;
}

}  // namespace kohmap
