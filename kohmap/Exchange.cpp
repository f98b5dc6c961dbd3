/*
 * Implements the exchange and map-writing steps behind kohmap import and export. Import reads the
 * whole input, capping streams that are not regular files. It detects the exchange format by
 * content, refuses a map file given by mistake, and sets the imported grid's topology. Export
 * writes through the library's map writers and adds a digits-lost warning. Exceptions from the
 * library are rethrown as FormatError, most with the file's name in front, so callers catch one
 * type. The import order is ReadExchangeFile, then ReadImport, then GiveTopology.
 */
#include "kohmap/Exchange.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "FileHandler/OutputFile.h"
#include "FileHandler/ParseTools.h"
#include "FileHandler/ReaderLimits.h"
#include "MapFiles/TextFields.h"
#include "common/Numbers.h"
#include "common/TException.h"

namespace kohmap {

namespace {

std::string OutputPath(const std::string& path) {
  // Maps "-" to /dev/stdout, so writers that take a path can write to standard output.
  return path == "-" ? "/dev/stdout" : path;
}

// A map file given to import by mistake gets a message that says so, not a
// complaint about a .cod header.
void RefuseMapFile(std::string_view bytes) {
  // Only the first 4096 bytes are examined, the same window that ReadImport uses for detection.
  const std::string_view head = bytes.substr(0, 4096);
  if (kohport::DetectMapFormat(head) == kohport::MapFormat::Network)
    throw kohport::FormatError(
        "a network description file, which is a map already (import reads .cod, "
        ".npy and map CSV files)");
  kohport::LineScanner lines(head);
  std::string_view line;
  // Skips blank lines and lines starting with '#'. The first other line decides: a first field
  // ending in ':' is refused as a legacy map, and anything else returns so the .cod reader can
  // judge the header.
  while (lines.Next(line)) {
    const std::vector<std::string_view> fields = kohport::SplitFields(line, " \t");
    if (fields.empty() || fields[0][0] == '#') continue;
    if (fields[0].back() == ':')
      throw kohport::FormatError(
          "line " + std::to_string(lines.Number()) + ": " + kohport::Quoted(fields[0]) +
          " starts a legacy map file, which is a map already (import reads .cod, "
          ".npy and map CSV files)");
    return;
  }
}

}  // namespace

std::vector<std::string> ExportMap(const kohport::MapFile& file, kohport::MapFormat format,
                                   const std::string& out, int digits) {
  // SaveMap's warnings come first, then the digits-lost line when there is one.
  std::vector<std::string> warnings =
      SaveMap(out, *file.map, format, file.info.get(), digits, file.names);
  const std::string lost = DigitsWarning(*file.map, format, digits);
  if (!lost.empty()) warnings.push_back(lost);
  return warnings;
}

kohport::ExchangeContent ReadImport(std::string_view bytes, const std::string& name,
                                    std::optional<kohport::MapFormat> format) {
  try {
    // Detection runs only when no format was given. When it fails, a map file is refused, and
    // otherwise .cod is assumed.
    if (!format) {
      format = kohport::DetectExchangeFormat(bytes.substr(0, 4096));
      if (!format) {
        RefuseMapFile(bytes);
        format = kohport::MapFormat::Cod;  // its reader says what is wrong with the header
      }
    }
    // An explicitly given format may name a map format rather than an exchange format, and it is
    // refused here.
    if (!kohport::IsExchangeFormat(*format))
      throw kohport::FormatError(std::string("--format ") + kohport::MapFormatName(*format) +
                                 " is a map already (import reads .cod, .npy and map CSV files)");
    kohport::ExchangeContent content = kohport::ReadExchange(bytes, *format);
    // Every reader warning gets the file's name in front.
    for (std::string& w : content.warnings) w = name + ": " + w;
    return content;
  } catch (const kohport::FormatError& e) {
    // Any FormatError from above, including RefuseMapFile's, gets the name prefix here, once.
    throw kohport::FormatError(name + ": " + e.what());
  }
}

void GiveTopology(kohport::ExchangeContent& imported, std::optional<kohport::GridShape> shape,
                  bool toroidal, const std::string& name) {
  kohport::Topology& topology = imported.map.topology;
  // A .cod header's shape stays, and a given shape is only compared with it. Other formats take
  // the given shape, or keep what their reader set when none is given.
  if (imported.format == kohport::MapFormat::Cod) {
    if (shape && *shape != topology.shape)
      throw kohport::FormatError(
          name + ": --topology " + kohport::GridShapeName(*shape) +
          " disagrees with the .cod header, which says " +
          (topology.shape == kohport::GridShape::Hexagonal ? "'hexa'" : "'rect'") + " (a " +
          kohport::GridShapeName(topology.shape) + " grid)");
    if (toroidal)
      imported.warnings.push_back(name +
                                  ": a .cod header has no place for a torus: the map is "
                                  "toroidal because --toroidal says so");
  } else if (shape) {
    topology.shape = *shape;
  }
  // toroidal is applied for every format, including .cod.
  topology.toroidal = toroidal;
  try {
    // Runs after the shape and torus are set, so the final combination is checked. A TException
    // becomes a named FormatError.
    kohport::CheckTopology(imported.map.sizes, topology, "import");
  } catch (const kohport::TException& e) {
    throw kohport::FormatError(name + ": " + e.Message());
  }
}

std::string ReadExchangeFile(const std::string& path) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    throw kohport::FormatError("cannot open " + path + ": " + std::strerror(errno));
  // Standard input is owned by nothing and is not closed. A file opened here is closed on every
  // exit, including the throws below.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(standardInput ? nullptr : file,
                                                              std::fclose);
  // A pipe or a device (/dev/zero) may never end: read as far as the map
  // readers read such inputs, and no further.
  struct stat st;
  // Regular files are read whole. The byte cap applies only to pipes, devices and other
  // non-regular inputs.
  const bool regular = ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
  const std::int64_t cap = kohport::ReaderLimits{}.maxStreamBytes;
  std::string bytes;
  char piece[1 << 16];
  std::size_t got;
  // Reads in 64 KiB pieces and checks the cap after each append. The text held may therefore pass
  // the cap by up to one piece before the refusal.
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
    bytes.append(piece, got);
    if (!regular && static_cast<std::int64_t>(bytes.size()) > cap)
      throw kohport::FormatError(name + ": input longer than " + std::to_string(cap) + " bytes");
  }
  // The loop stops at end of file or on an error, and ferror tells which one it was.
  if (std::ferror(file))
    throw kohport::FormatError("cannot read " + name + ": " + std::strerror(errno));
  return bytes;
}

std::string DigitsWarning(const kohport::TKohonenNetwork& map, kohport::MapFormat format,
                          int digits) {
  // The option text named in the warning is built from digits, e.g. "--digits 15".
  return kohport::DigitsLost(map, format, digits, "--digits " + std::to_string(digits));
}

std::vector<std::string> SaveMap(const std::string& path, const kohport::TKohonenNetwork& map,
                                 kohport::MapFormat format, const kohport::TOndKohFileInfo* info,
                                 int digits, const std::vector<std::string>& names) {
  try {
    return kohport::SaveMapFile(OutputPath(path), map, format, info, digits, names);
  } catch (const kohport::MapFileError& e) {
    // A MapFileError is rethrown as a FormatError with the same message.
    throw kohport::FormatError(e.what());
  }
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  try {
    kohport::SafeOutputFile file(OutputPath(path));
    file.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Committed only after every byte has been written. A FileTools::Error from opening, writing
    // or committing becomes a FormatError with its detail.
    file.Commit();
  } catch (const kohport::FileTools::Error& e) {
    throw kohport::FormatError(e.Detail());
  }
}

}  // namespace kohmap
