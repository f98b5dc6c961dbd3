/*
 * Reads and writes Kohonen maps in every MapFormat, turning each underlying reader's or writer's
 * refusal into a MapFileError of the matching kind. A load takes the file's whole bytes once
 * (ReadMapFileBytes) and picks a format from them unless one is forced (DetectMapFormat, with
 * FormatScanner). It then dispatches: network text goes through FileTools over a MemoryBuffer and
 * then CheckGrid, legacy text through the legacy parser and builder, and the exchange formats
 * through ReadExchange and ToNetwork. A save either builds exchange bytes in memory first or
 * streams the legacy or network writer into a SafeOutputFile, committing only once all text is
 * written. Input names travel in a trailing CSV comment for network files, and names or digits a
 * format drops come back as one-line warnings.
 */
#include "MapFiles/MapFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <istream>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "FileHandler/OutputFile.h"
#include "FileHandler/ParseTools.h"
#include "MapFiles/Exchange.h"
#include "MapFiles/TextFields.h"
#include "common/Numbers.h"
#include "common/TException.h"
#include "legacy/FileImage.h"
#include "legacy/KohonenText.h"
#include "legacy/OndKohonenFiler.h"

namespace kohport {

namespace {

// The network reader's separators: bytes outside "!".."~", and the comma.
bool IsSeparator(char c) {
  // Compared as unsigned so that bytes 0x80 and up, which a plain char may hold as negative
  // values, land above '~' and count as separators.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < '!' || u > '~' || c == ',';
}

// Tells the format from the file's first bytes, fed in pieces: the first
// byte that is neither white space nor inside a /* comment */ decides.
class FormatScanner {
 public:
  // The format once the bytes seen show it; nullopt while only white space
  // and comments (possibly unclosed) have been seen.
  std::optional<MapFormat> Feed(std::string_view bytes) {
    for (const char c : bytes) {
      const char prev = last;
      last = c;
      if (depth > 0) {
        // As the network reader skips comments: after an inner comment
        // closes, its "*" counts again, so "*/" + "/" closes the outer one.
        if (prev == '*' && c == '/') {
          --depth;
          last = depth > 0 ? '*' : 0;
        } else if (prev == '/' && c == '*') {
          // A nested opener sets `last` to ' ' so its '*' cannot pair with a following '/' as an
          // immediate closer.
          ++depth;
          last = ' ';
        }
        continue;
      }
      // A '/' held over at depth 0 either opens a comment when '*' follows or, followed by
      // anything else, is content that cannot begin a network file.
      if (prev == '/') {
        if (c == '*') {
          depth = 1;
          last = 0;
          continue;
        }
        return MapFormat::Legacy;
      }
      // A '/' is passed over here only to be judged together with the byte after it; separators,
      // the comma included, are skipped.
      if (IsSeparator(c) || c == '/') continue;
      // The first byte that is neither blank nor in a comment decides: '[' begins a network
      // description; anything else returns Legacy, which DetectMapFormat treats as "not network"
      // and refines with the exchange check.
      return c == '[' ? MapFormat::Network : MapFormat::Legacy;
    }
    // Every byte was blank or inside a comment, or the piece ended on a lone '/': still undecided.
    return std::nullopt;
  }

 private:
  // Number of comments open at this point; 0 outside any comment.
  std::uint64_t depth = 0;
  char last = 0;  // the byte before, 0 when it was used up by a comment mark
};

// A stream buffer over bytes in memory that the network reader can seek in
// (it measures what is left of the input), without a copy of them.
class MemoryBuffer : public std::streambuf {
 public:
  // Takes a non-const string because setg needs char*; the stream reads the string's storage in
  // place, so `bytes` must outlive the stream and stay unchanged while it is read.
  explicit MemoryBuffer(std::string& bytes) {
    char* begin = bytes.data();
    setg(begin, begin, begin + bytes.size());
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    // Offsets are counted from the first byte: cur adds the current read position, end adds the
    // whole length; the move and its bounds check are left to seekpos.
    const off_type base = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - eback()
                                                      : egptr() - eback();
    return seekpos(pos_type(base + off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    const off_type at = off_type(pos);
    // A position before the start or past the end returns -1, the streambuf failure value, and
    // leaves the read position unchanged.
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos;
  }
};

// Why `path` cannot be opened or read, as the system says it, for a message.
std::string OpenFailureReason(const std::string& path) {
  // Used after a read has failed, to add the system's reason: a missing path gives stat's errno
  // text, a directory the EISDIR text, an unreadable file the errno text from access; empty when
  // none of these shows a cause, so the caller keeps its message alone.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return {};
}

// Sorts the legacy reader's messages by exact text; any message other than these three counts as
// Malformed.
MapFileError::Kind KindOfLegacyLoad(const std::string& message) {
  if (message == "Unable to open file" || message == "Unable to read file")
    return MapFileError::Kind::CannotOpen;
  if (message == "Not enough memory to read the map") return MapFileError::Kind::OutOfMemory;
  return MapFileError::Kind::Malformed;
}

// The same sorting for the network reader's messages: only these two exact texts are not
// Malformed.
MapFileError::Kind KindOfNetworkLoad(const std::string& message) {
  if (message == "Error on File Open") return MapFileError::Kind::CannotOpen;
  if (message == "Out of memory") return MapFileError::Kind::OutOfMemory;
  return MapFileError::Kind::Malformed;
}

[[noreturn]] void Malformed(const std::string& message) {
  throw MapFileError(MapFileError::Kind::Malformed, message);
}

// A network file's Kohonen map must have the grid that every map tool relies
// on; the network reader alone accepts any sizes.
void CheckGrid(const TKohonenNetwork& map) {
  // The checks run in order: at least one dimension, no negative size, sizes that multiply to the
  // unit count, then weight rows; the first failure throws.
  const int units = MapUnits(map);
  if (map.n_dimensions < 1) Malformed("The map has no grid dimensions");
  std::int64_t product = 1;
  for (int k = 0; k < map.n_dimensions; ++k) {
    const int size = map.dimensions[static_cast<std::size_t>(k)];
    if (size < 0) Malformed("The map's grid size " + std::to_string(k) + " is below 0");
    product *= size;
    // Stops once the product passes the unit count, since the result is already wrong; the 64-bit
    // product is then at most units times one int size, so it cannot overflow. A size of 0 makes
    // the product 0, a mismatch unless the map has no units.
    if (product > units) break;
  }
  if (product != units) {
    std::string sizes;
    for (int k = 0; k < map.n_dimensions; ++k)
      sizes += (k ? " x " : "") + std::to_string(map.dimensions[static_cast<std::size_t>(k)]);
    // E.g. sizes {3, 4} on a 16-unit map: the product 12 is not 16, giving "The map's grid 3 x 4
    // does not hold its 16 units".
    Malformed("The map's grid " + sizes + " does not hold its " + std::to_string(units) + " units");
  }
  // A map with no units or no inputs needs no weight block.
  if (units > 0 && MapInputs(map) > 0 && MapWeightRows(map) == nullptr)
    Malformed("The map has no weights from its inputs to its units");
}

MapFile LoadLegacy(const std::string& path, const std::string& bytes) {
  MapFile result;
  result.format = MapFormat::Legacy;
  try {
    // Both parse and build sit inside the try so that TException and allocation failures alike
    // become MapFileError; the info record names `path` and takes the parsed title and
    // description.
    legacy::TOndKohonenImage image = legacy::ParseKohonenText(bytes);
    result.map = TOndKohonenFiler::BuildKohonen(image);
    result.info = std::make_unique<TOndKohFileInfo>(path.c_str());
    result.info->title = std::move(image.title);
    result.info->description = std::move(image.description);
  } catch (const TException& e) {
    throw MapFileError(KindOfLegacyLoad(e.Message()), e.Message());
  } catch (const std::bad_alloc&) {
    throw MapFileError(MapFileError::Kind::OutOfMemory, "Not enough memory to read the map");
  }
  return result;
}

MapFile LoadNetworkFile(std::string& bytes, const ReaderLimits& limits) {
  std::unique_ptr<TBasicNetwork> network;
  try {
    MemoryBuffer buffer(bytes);
    std::istream in(&buffer);
    FileTools tools;
    // Reads from the bytes already in memory through MemoryBuffer, which supports the seeks the
    // reader makes; `limits` bounds what the reader accepts.
    network = tools.ReadNetwork(in, nullptr, limits);
  } catch (const FileTools::Error& e) {
    throw MapFileError(KindOfNetworkLoad(e.message), e.message);
  } catch (const std::bad_alloc&) {
    throw MapFileError(MapFileError::Kind::OutOfMemory, "Out of memory");
  }
  // Another network type is refused here; `network` still owns it, so it is freed as the exception
  // leaves.
  auto* map = dynamic_cast<TKohonenNetwork*>(network.get());
  if (map == nullptr)
    Malformed(std::string("The network is not a Kohonen map (NetworkType = ") +
              network->GetNetworkType() + ")");
  CheckGrid(*map);
  MapFile result;
  result.format = MapFormat::Network;
  // Ownership moves from the base-class pointer to result.map: release first so the object never
  // has two owners, then adopt it through the derived pointer from the cast.
  network.release();
  result.map.reset(map);
  return result;
}

MapFile LoadExchange(std::string_view bytes, MapFormat format) {
  MapFile result;
  result.format = format;
  try {
    ExchangeContent content = ReadExchange(bytes, format);
    // A bare (units, inputs) array carries no grid, so it is refused with its shape in the
    // message, e.g. "a (100, 13) array holds no grid: ...", rather than given a layout.
    if (content.bare)
      Malformed("a (" + std::to_string(content.map.Units()) + ", " +
                std::to_string(content.map.inputs) +
                ") array holds no grid: import it with one (kohmap import --grid, "
                "kohport.Map.from_weights(grid=...))");
    // ToNetwork throws FormatError on an inconsistent array, which the handler below reports as
    // Malformed; the names come from the array and the warnings from the reader.
    result.map = ToNetwork(content.map);
    result.warnings = std::move(content.warnings);
    result.names = std::move(content.map.names);
  } catch (const FormatError& e) {
    Malformed(e.what());
  } catch (const std::bad_alloc&) {
    throw MapFileError(MapFileError::Kind::OutOfMemory, "Not enough memory to read the map");
  }
  return result;
}

std::vector<std::string> SaveExchange(const std::string& path, const TKohonenNetwork& map,
                                      MapFormat format, const std::vector<std::string>& names) {
  // The whole file is formatted in memory first, so a conversion failure is reported before the
  // output file is touched.
  std::string bytes;
  std::vector<std::string> lost;
  try {
    MapArray array = FromNetwork(map);
    // Names are attached only when there is one per input; otherwise the array keeps no names and
    // NamesLost, seeing none, adds no warning.
    if (names.size() == static_cast<std::size_t>(array.inputs)) array.names = names;
    bytes = WriteExchange(array, format);
    // The returned warnings are the grid-loss lines followed by at most one names line.
    lost = GridLost(array, format);
    const std::string dropped = NamesLost(array.names, format);
    if (!dropped.empty()) lost.push_back(dropped);
  } catch (const FormatError& e) {
    Malformed(e.what());
  } catch (const std::bad_alloc&) {
    throw MapFileError(MapFileError::Kind::OutOfMemory, "Out of memory writing file " + path);
  }
  try {
    // SafeOutputFile replaces `path` only on Commit, so a failure while writing leaves the old
    // file; its errors become CannotWrite with the writer's detail.
    SafeOutputFile file(path);
    file.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.Commit();
  } catch (const FileTools::Error& e) {
    throw MapFileError(MapFileError::Kind::CannotWrite, e.Detail());
  }
  return lost;
}

}  // namespace

MapFileError::MapFileError(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

MapFormat DetectMapFormat(std::string_view head) {
  // The binary .npy magic is tested first; then a '[' start means a network file; only then comes
  // the exchange text detection, with Legacy for everything left, including a head of only blanks
  // or an unclosed comment.
  if (head.substr(0, 6) == "\x93NUMPY") return MapFormat::Npy;
  if (FormatScanner().Feed(head) == MapFormat::Network) return MapFormat::Network;
  return DetectExchangeFormat(head).value_or(MapFormat::Legacy);
}

// The file is read once, whole (a pipe or device up to limits.maxStreamBytes),
// and its format told from the bytes read: a file that is not a regular file
// cannot be read twice.
MapFile LoadMapFile(const std::string& path, const ReaderLimits& limits,
                    std::optional<MapFormat> format) {
  // Reading once lets a pipe or device be loaded, since it cannot be read a second time; a forced
  // format passes straight through.
  return LoadMapBytes(ReadMapFileBytes(path, limits), path, limits, format);
}

std::string ReadMapFileBytes(const std::string& path, const ReaderLimits& limits) {
  try {
    return legacy::ReadFileImage(path.c_str(), "LoadMapFile",
                                 static_cast<std::size_t>(limits.maxStreamBytes));
  } catch (const TException& e) {
    // A CannotOpen failure gets the system's reason appended, as "Unable to open file: <reason>",
    // when OpenFailureReason finds one; other kinds keep the reader's message unchanged.
    const MapFileError::Kind kind = KindOfLegacyLoad(e.Message());
    const std::string reason =
        kind == MapFileError::Kind::CannotOpen ? OpenFailureReason(path) : "";
    const std::string message = e.Message();
    throw MapFileError(kind, reason.empty() ? message : message + ": " + reason);
  } catch (const std::bad_alloc&) {
    throw MapFileError(MapFileError::Kind::OutOfMemory, "Not enough memory to read the map");
  }
}

MapFile LoadMapBytes(std::string bytes, const std::string& path, const ReaderLimits& limits,
                     std::optional<MapFormat> format) {
  // value_or evaluates its argument first, so detection runs even when a format is forced; its
  // result is then not used.
  const MapFormat read = format.value_or(DetectMapFormat(bytes));
  switch (read) {
    case MapFormat::Network: {
      MapFile file = LoadNetworkFile(bytes, limits);
      // Names are sought only in network files, in the comment that ends the bytes, and are kept
      // only when their count equals the map's inputs.
      file.names = NamesFromComment(bytes, MapInputs(*file.map));
      return file;
    }
    case MapFormat::Legacy:
      return LoadLegacy(path, bytes);
    // The exchange formats leave the switch and share LoadExchange below; listing them keeps the
    // switch covering every enum value.
    case MapFormat::Cod:
    case MapFormat::Npy:
    case MapFormat::Csv:
      break;
  }
  return LoadExchange(bytes, read);
}

int MapFormatDigits(MapFormat format, int networkDigits) {
  // Legacy keeps 6 digits; every exchange format writes each double in full, the same count as the
  // network writer's maximum.
  if (format == MapFormat::Legacy) return 6;
  return format == MapFormat::Network ? networkDigits : FileTools::kMaxMatrixDigits;
}

std::int64_t WeightsLosingDigits(const TKohonenNetwork& map, int digits) {
  // 17 significant digits give every double back; nothing to format.
  if (digits >= FileTools::kMaxMatrixDigits) return 0;
  const double* const* rows = MapWeightRows(map);
  if (rows == nullptr) return 0;
  const int inputs = MapInputs(map);
  const int units = MapUnits(map);
  std::int64_t lost = 0;
  char text[kNumberBufferSize];
  // Each weight is written at `digits` significant digits and read back with the same scanner
  // syntax; a weight counts once if its text fails to scan or reads back as another double.
  for (int u = 0; u < units; ++u) {
    for (int i = 0; i < inputs; ++i) {
      const double w = rows[u][i];
      const std::size_t n = FormatGeneral(text, w, digits);
      double back = 0.0;
      const ScanResult r = ScanRealText(text, text + n, kScanfSyntax, back);
      // w == w is false only for NaN, so a NaN weight is counted only if its text fails to scan.
      // At 6 digits 0.1 prints "0.1" and returns 0.1, kept; 1.0/3 prints "0.333333" and returns
      // another double, counted.
      if (r.status != ScanStatus::kOk || (back != w && w == w)) ++lost;
    }
  }
  return lost;
}

std::string DigitsLost(const TKohonenNetwork& map, MapFormat format, int networkDigits,
                       const std::string& asked) {
  const int kept = MapFormatDigits(format, networkDigits);
  const std::int64_t lost = WeightsLosingDigits(map, kept);
  if (lost == 0) return {};
  // The weight count is taken in 64 bits because units times inputs may exceed an int.
  const std::int64_t weights = static_cast<std::int64_t>(MapUnits(map)) * MapInputs(map);
  const std::string what = format == MapFormat::Legacy ? std::string("the legacy format")
                                                       : "a network file written with " + asked;
  return what + " keeps " + std::to_string(kept) + " significant digits: " + std::to_string(lost) +
         " of " + std::to_string(weights) + (weights == 1 ? " weight loses" : " weights lose") +
         " digits";
}

std::vector<std::string> SaveMapFile(const std::string& path, const TKohonenNetwork& map,
                                     MapFormat format, const TOndKohFileInfo* info,
                                     int networkDigits, const std::vector<std::string>& names) {
  // Exchange formats have their own path, which also warns about what the format loses of the
  // grid.
  if (IsExchangeFormat(format)) return SaveExchange(path, map, format, names);
  // The names comment is built only for a network file with exactly one name per input;
  // NamesComment may still return empty when a name holds a comment mark or line break.
  const std::string comment =
      format == MapFormat::Network && names.size() == static_cast<std::size_t>(MapInputs(map))
          ? NamesComment(names)
          : std::string();
  std::vector<std::string> lost;
  // A names warning is made only when no comment will carry them; for a network file NamesLost
  // warns only when the comment cannot be made.
  const std::string dropped = comment.empty() ? NamesLost(names, format) : std::string();
  if (!dropped.empty()) lost.push_back(dropped);
  if (format == MapFormat::Legacy) {
    // The writer checks the map before it writes a byte; its text goes
    // through the same whole-or-nothing sink as a network file.
    try {
      // `none` is a record holding only the path, used when the caller gave no info; it is built
      // before the output file so both last through the write.
      const TOndKohFileInfo none(path.c_str());
      SafeOutputFile file(path);
      // The writer hands over its text in pieces, each written straight into the pending file;
      // Commit runs only when WriteKohonen returns without throwing, so a refused map leaves the
      // old file in place.
      TOndKohonenFiler::WriteKohonen(
          map, info != nullptr ? *info : none, [&file](std::string_view piece) {
            file.Stream().write(piece.data(), static_cast<std::streamsize>(piece.size()));
          });
      file.Commit();
    } catch (const TException& e) {
      // A TException from the legacy writer is reported as Malformed, the map being one it refuses
      // to write.
      throw MapFileError(MapFileError::Kind::Malformed, e.Message());
    } catch (const FileTools::Error& e) {
      throw MapFileError(MapFileError::Kind::CannotWrite, e.Detail());
    } catch (const std::bad_alloc&) {
      throw MapFileError(MapFileError::Kind::OutOfMemory, "Out of memory writing file " + path);
    }
    return lost;
  }
  try {
    FileTools tools;
    // The digit count is set before either write path below, so both format the weights the same
    // way.
    tools.SetMatrixDigits(networkDigits);
    // The writer only reads the network; its interface predates const.
    auto* network = const_cast<TKohonenNetwork*>(&map);
    if (comment.empty()) {
      // Without names, SaveNetwork opens and writes the file itself; with names, the network text
      // and the comment go through one SafeOutputFile and are committed together.
      tools.SaveNetwork(path.c_str(), network, nullptr);
    } else {
      SafeOutputFile file(path);
      tools.WriteNetwork(file.Stream(), network);
      file.Stream() << comment;
      file.Commit();
    }
  } catch (const std::bad_alloc&) {
    throw MapFileError(MapFileError::Kind::OutOfMemory, "Out of memory writing file " + path);
  } catch (const FileTools::Error& e) {
    MapFileError::Kind kind = MapFileError::Kind::CannotWrite;
    // The writer's message text decides the kind: one starting with "Out of memory" is
    // OutOfMemory, the bias-node refusal is Malformed, every other message CannotWrite.
    if (e.message.rfind("Out of memory", 0) == 0) kind = MapFileError::Kind::OutOfMemory;
    if (e.message == "Illegal number of bias nodes") kind = MapFileError::Kind::Malformed;
    throw MapFileError(kind, e.Detail());
  }
  return lost;
}

std::string NamesLost(const std::vector<std::string>& names, MapFormat format) {
  // CSV keeps names in its header, so it loses none; with no names there is nothing to lose
  // either.
  if (names.empty() || format == MapFormat::Csv) return {};
  if (format == MapFormat::Network) {
    // A network file loses the names only when they cannot be placed in the trailing comment.
    if (!NamesComment(names).empty()) return {};
    return "the network file's comment cannot hold an input name with \"/*\" or \"*/\" in it: " +
           std::to_string(names.size()) + (names.size() == 1 ? " name is" : " names are") +
           " dropped";
  }
  // E.g. three names in the cod format give "the cod format has no place for the inputs' names: 3
  // names are dropped".
  return std::string("the ") + MapFormatName(format) +
         " format has no place for the inputs' names: " + std::to_string(names.size()) +
         (names.size() == 1 ? " name is" : " names are") + " dropped";
}

std::string NamesComment(const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) {
    if (name.find("/*") != std::string::npos || name.find("*/") != std::string::npos ||
        name.find_first_of("\r\n") != std::string::npos)
      return {};
    // Each name goes through CsvQuoted, joined by commas with none before the first.
    line += (line.empty() ? "" : ",") + CsvQuoted(name);
  }
  return "/* names: " + line + " */\n";
}

std::vector<std::string> NamesFromComment(std::string_view bytes, int inputs) {
  const std::size_t last = bytes.find_last_not_of(" \t\r\n");
  if (last == std::string_view::npos || last < 2 || bytes.substr(last - 2, 3) != " */") return {};
  const std::string_view open = "/* names: ";
  // The latest opener at or before the closer is taken, so an earlier comment with the same opener
  // does not match.
  const std::size_t start = bytes.rfind(open, last);
  if (start == std::string_view::npos) return {};
  const std::size_t from = start + open.size();
  if (from > last - 2) return {};
  const std::string_view line = bytes.substr(from, last - 2 - from);
  std::vector<std::string> names;
  // A line break or comment mark, a non-empty result from SplitCsvLine, a count other than
  // `inputs`, or an empty name rejects every name, returning an empty list.
  if (line.find_first_of("\r\n") != std::string_view::npos ||
      line.find("*/") != std::string_view::npos || line.find("/*") != std::string_view::npos ||
      !SplitCsvLine(line, ',', names).empty() || names.size() != static_cast<std::size_t>(inputs) ||
      std::find(names.begin(), names.end(), std::string()) != names.end())
    return {};
  return names;
}

}  // namespace kohport
