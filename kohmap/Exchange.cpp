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
#include "common/Numbers.h"
#include "common/TException.h"
#include "kohmap/CodFormat.h"
#include "kohmap/CsvFormat.h"
#include "kohmap/NpyFormat.h"
#include "kohmap/TextFields.h"
#include "legacy/OndKohonenFiler.h"

namespace kohmap {

namespace {

std::string OutputPath(const std::string& path) {
  return path == "-" ? "/dev/stdout" : path;
}

// A map file given to import by mistake gets a message that says so, not a
// complaint about a .cod header.
void RefuseMapFile(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 4096);
  if (kohport::DetectMapFormat(head) == kohport::MapFormat::Network)
    throw FormatError(
        "a network description file, which is a map already (import reads .cod, "
        ".npy and map CSV files)");
  LineScanner lines(head);
  std::string_view line;
  while (lines.Next(line)) {
    const std::vector<std::string_view> fields = SplitFields(line, " \t");
    if (fields.empty() || fields[0][0] == '#') continue;
    if (fields[0].back() == ':')
      throw FormatError("line " + std::to_string(lines.Number()) + ": " + Quoted(fields[0]) +
                        " starts a legacy map file, which is a map already (import reads .cod, "
                        ".npy and map CSV files)");
    return;
  }
}

// What writing `map` in `format` loses of its grid's topology, as a
// warning; empty when nothing is lost.
std::string TopologyLost(const MapArray& map, ExportFormat format) {
  const kohport::Topology topology = map.topology;
  const std::string grid = std::string("the map's grid (") + kohport::TopologyName(topology) + ")";
  if (format == ExportFormat::Cod) {
    if (!topology.toroidal) return "";
    return "the cod format has no place for a torus: " + grid +
           " is written as planar; import --toroidal gives it back";
  }
  if (topology == kohport::Topology{}) return "";
  std::string restore = "import";
  if (topology.shape == kohport::GridShape::Hexagonal) restore += " --topology hexagonal";
  if (topology.toroidal) restore += " --toroidal";
  return std::string("the ") + ExportFormatName(format) + " format holds no topology: " + grid +
         " is lost; " + restore + " gives it back";
}

}  // namespace

const char* ExportFormatName(ExportFormat format) noexcept {
  switch (format) {
    case ExportFormat::Cod:
      return "cod";
    case ExportFormat::Npy:
      return "npy";
    case ExportFormat::Csv:
      return "csv";
    case ExportFormat::Legacy:
      return "legacy";
    case ExportFormat::Network:
      return "network";
  }
  return "";
}

std::optional<ExportFormat> ParseExportFormat(std::string_view name) noexcept {
  for (ExportFormat f : {ExportFormat::Cod, ExportFormat::Npy, ExportFormat::Csv,
                         ExportFormat::Legacy, ExportFormat::Network})
    if (name == ExportFormatName(f)) return f;
  return std::nullopt;
}

std::vector<std::string> ExportMap(const kohport::MapFile& file, ExportFormat format,
                                   const std::string& out, int digits) {
  std::vector<std::string> warnings;
  const auto exchange = [&](std::string (*write)(const MapArray&)) {
    const MapArray array = FromNetwork(*file.map);
    WriteWholeFile(out, write(array));
    const std::string lost = TopologyLost(array, format);
    if (!lost.empty()) warnings.push_back(lost);
    if (format == ExportFormat::Npy && array.sizes.size() == 1)
      warnings.push_back(
          "a one-dimensional map's .npy is a bare (units, inputs) matrix: import "
          "gives it its grid back with --grid " +
          std::to_string(array.sizes[0]));
  };
  switch (format) {
    case ExportFormat::Cod:
      exchange(WriteCod);
      break;
    case ExportFormat::Npy:
      exchange(WriteNpy);
      break;
    case ExportFormat::Csv:
      exchange(WriteCsv);
      break;
    case ExportFormat::Legacy:
    case ExportFormat::Network: {
      const kohport::MapFormat to =
          format == ExportFormat::Legacy ? kohport::MapFormat::Legacy : kohport::MapFormat::Network;
      SaveMap(out, *file.map, to, file.info.get(), digits);
      const std::string lost = DigitsWarning(*file.map, to, digits);
      if (!lost.empty()) warnings.push_back(lost);
      break;
    }
  }
  return warnings;
}

ImportFormat DetectImportFormat(std::string_view head) {
  if (head.substr(0, 6) == "\x93NUMPY") return ImportFormat::Npy;
  LineScanner lines(head);
  std::string_view line;
  while (lines.Next(line)) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    return line.substr(first, 5) == "unit," ? ImportFormat::Csv : ImportFormat::Cod;
  }
  return ImportFormat::Cod;
}

Imported ReadExchange(std::string_view bytes, const std::string& name) {
  // A UTF-8 byte order mark, as editors and spreadsheets write one, is no
  // part of a text format.
  if (bytes.substr(0, 3) == "\xef\xbb\xbf") bytes.remove_prefix(3);
  Imported out;
  out.format = DetectImportFormat(bytes.substr(0, 4096));
  try {
    switch (out.format) {
      case ImportFormat::Npy:
        out.map = ReadNpy(bytes);
        break;
      case ImportFormat::Csv:
        out.map = ReadCsv(bytes);
        break;
      case ImportFormat::Cod: {
        RefuseMapFile(bytes);
        CodContent cod = ReadCod(bytes);
        out.map = std::move(cod.map);
        if (cod.labelledUnits > 0)
          out.warnings.push_back(name + ": labels of " + std::to_string(cod.labelledUnits) +
                                 " units dropped (a map here holds weights only)");
        break;
      }
    }
  } catch (const FormatError& e) {
    throw FormatError(name + ": " + e.what());
  }
  return out;
}

void GiveTopology(Imported& imported, std::optional<kohport::GridShape> shape, bool toroidal,
                  const std::string& name) {
  kohport::Topology& topology = imported.map.topology;
  if (imported.format == ImportFormat::Cod) {
    if (shape && *shape != topology.shape)
      throw FormatError(name + ": --topology " + kohport::GridShapeName(*shape) +
                        " disagrees with the .cod header, which says " +
                        (topology.shape == kohport::GridShape::Hexagonal ? "'hexa'" : "'rect'") +
                        " (a " + kohport::GridShapeName(topology.shape) + " grid)");
    if (toroidal)
      imported.warnings.push_back(name +
                                  ": a .cod header has no place for a torus: the map is "
                                  "toroidal because --toroidal says so");
  } else if (shape) {
    topology.shape = *shape;
  }
  topology.toroidal = toroidal;
  try {
    kohport::CheckTopology(imported.map.sizes, topology, "import");
  } catch (const kohport::TException& e) {
    throw FormatError(name + ": " + e.Message());
  }
}

std::string ReadExchangeFile(const std::string& path) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw FormatError("cannot open " + path + ": " + std::strerror(errno));
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(standardInput ? nullptr : file,
                                                              std::fclose);
  // A pipe or a device (/dev/zero) may never end: read as far as the map
  // readers read such inputs, and no further.
  struct stat st;
  const bool regular = ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
  const std::int64_t cap = kohport::ReaderLimits{}.maxStreamBytes;
  std::string bytes;
  char piece[1 << 16];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
    bytes.append(piece, got);
    if (!regular && static_cast<std::int64_t>(bytes.size()) > cap)
      throw FormatError(name + ": input longer than " + std::to_string(cap) + " bytes");
  }
  if (std::ferror(file)) throw FormatError("cannot read " + name + ": " + std::strerror(errno));
  return bytes;
}

std::string DigitsWarning(const kohport::TKohonenNetwork& map, kohport::MapFormat format,
                          int digits) {
  const int kept = kohport::MapFormatDigits(format, digits);
  const std::int64_t lost = kohport::WeightsLosingDigits(map, kept);
  if (lost == 0) return {};
  const std::int64_t weights =
      static_cast<std::int64_t>(kohport::MapUnits(map)) * kohport::MapInputs(map);
  const std::string what = format == kohport::MapFormat::Legacy
                               ? std::string("the legacy format")
                               : "a network file written with --digits " + std::to_string(digits);
  return what + " keeps " + std::to_string(kept) + " significant digits: " + std::to_string(lost) +
         " of " + std::to_string(weights) + (weights == 1 ? " weight loses" : " weights lose") +
         " digits";
}

void SaveMap(const std::string& path, const kohport::TKohonenNetwork& map,
             kohport::MapFormat format, const kohport::TOndKohFileInfo* info, int digits) {
  if (format == kohport::MapFormat::Network) {
    try {
      kohport::SaveMapFile(OutputPath(path), map, format, info, digits);
    } catch (const kohport::MapFileError& e) {
      throw FormatError(e.what());
    }
    return;
  }
  // The legacy writer checks the map before it writes a byte; its text goes
  // through the same whole-or-nothing sink as the other formats.
  const kohport::TOndKohFileInfo none(path.c_str());
  std::string text;
  try {
    kohport::TOndKohonenFiler::WriteKohonen(
        map, info ? *info : none, [&text](std::string_view piece) { text.append(piece); });
  } catch (const kohport::TException& e) {
    throw FormatError(e.Message());
  }
  WriteWholeFile(path, text);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  try {
    kohport::SafeOutputFile file(OutputPath(path));
    file.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.Commit();
  } catch (const kohport::FileTools::Error& e) {
    throw FormatError(e.Detail());
  }
}

}  // namespace kohmap
