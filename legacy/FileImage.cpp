#include "legacy/FileImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "common/Assert.h"
#include "common/TException.h"
#include "legacy/LegacyFormat.h"

namespace kohport::legacy {

TInputFile::TInputFile(const char* path, const char* location)
    : file_(std::fopen(path, "rb")), location_(location) {
  if (!file_) Refuse("Unable to open file", location_, kFileError);
  struct stat info;
  if (fstat(fileno(file_.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
    Refuse("Unable to open file", location_, kFileError);
  }
  regular_ = S_ISREG(info.st_mode);
  if (regular_) size_ = static_cast<std::size_t>(info.st_size);
}

std::string TInputFile::ReadAll(std::size_t streamCap) {
  // The file is read once, and streamCap + 1 (room to see a stream run past
  // the cap) must not wrap around to 0.
  KOH_ASSERT(file_ != nullptr, "file_ != NULL");
  KOH_ASSERT(streamCap < std::numeric_limits<std::size_t>::max(), "streamCap < SIZE_MAX");
  std::string bytes = regular_ ? ReadRegular() : ReadStream(streamCap);
  file_.reset();
  return bytes;
}

std::string TInputFile::ReadRegular() {
  constexpr std::size_t kChunk = 64 * 1024;
  // One byte more than the file's size, so its end is seen in one read.
  std::size_t capacity = size_ + 1;
  std::string bytes;
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) capacity = capacity + capacity / 2 + kChunk;  // the file grew
    bytes.resize(capacity);
    const std::size_t got = std::fread(&bytes[size], 1, capacity - size, file_.get());
    size += got;
    if (size < capacity) {
      if (std::ferror(file_.get())) Refuse("Unable to read file", location_, kFileError);
      if (std::feof(file_.get())) break;
    }
  }
  bytes.resize(size);
  return bytes;
}

// A source of unknown length is read in pieces that are joined once it ends:
// growing one buffer by doubling would hold the old and the new buffer at
// once, half as much again as the cap. Here the peak is the input and one
// piece.
std::string TInputFile::ReadStream(std::size_t streamCap) {
  constexpr std::size_t kFirstPiece = 64 * 1024;
  constexpr std::size_t kLargestPiece = 16 * 1024 * 1024;
  std::vector<std::string> pieces;
  std::size_t total = 0;
  for (std::size_t want = kFirstPiece;; want = std::min(2 * want, kLargestPiece)) {
    // Never more than one byte past the cap.
    const std::size_t room = std::min(want, streamCap + 1 - total);
    std::string piece(room, '\0');
    std::size_t got = 0;
    while (got < room) {
      const std::size_t n = std::fread(&piece[got], 1, room - got, file_.get());
      got += n;
      if (n == 0) break;
    }
    total += got;
    piece.resize(got);
    if (got > 0) pieces.push_back(std::move(piece));
    if (total > streamCap) {
      Refuse("Input longer than " + std::to_string(streamCap) + " bytes", location_, kFileError);
    }
    if (got < room) {
      if (std::ferror(file_.get())) Refuse("Unable to read file", location_, kFileError);
      break;
    }
  }
  std::string bytes;
  bytes.reserve(total);
  for (std::string& piece : pieces) {
    bytes += piece;
    std::string().swap(piece);  // each piece is freed as soon as it is copied
  }
  return bytes;
}

std::string ReadFileImage(const char* path, const char* location, std::size_t streamCap) {
  return TInputFile(path, location).ReadAll(streamCap);
}

}  // namespace kohport::legacy
