// Reads every tag of the input as the network reader walks a file: keyword
// tags (but the one-line statements All and Attributes) and the value tags
// Layer and Dimensions open blocks, end tags close them. Checks what the tag
// reader hands out, and that every word parses as "%f" / "%ld" and strtod
// say. Refusals must be FileTools::Error naming the input stream.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FileHandler/ParseTools.h"
#include "FuzzCommon.h"
#include "common/StrCase.h"

namespace {

using kohport::EqualNoCase;
using kohport::FileTools;
using kohport::TTag;
using kohport::fuzz::Require;

// A separator is any byte below '!', above '~' (so space, control bytes, DEL and every byte of 128
// or more) or a comma; no word the tag reader hands out may hold one.
bool IsSeparator(unsigned char c) {
  return c < '!' || c > '~' || c == ',';
}
bool IsSpecial(char c) {
  return std::string_view("[]/*=<>").find(c) != std::string_view::npos;
}

// Every word must be non-empty and at most kMaxWordLength long; with `mayBeSpecial`, a
// one-character word may be one of the special characters, while any longer word, and every tag
// name or value, must contain none of them.
void CheckWord(const std::string& word, bool mayBeSpecial) {
  Require(!word.empty() && word.size() <= FileTools::kMaxWordLength);
  for (char c : word) Require(!IsSeparator(static_cast<unsigned char>(c)));
  if (mayBeSpecial && word.size() == 1) return;
  for (char c : word) Require(!IsSpecial(c));
}

// ParseNumber and ParseInteger agree with the C library on `word`.
void CheckNumbers(const std::string& word) {
  std::istringstream none;
  float f;
  // Validity comes from sscanf's "%f", but the expected value comes from strtod at double
  // precision; a word sscanf accepts must parse, and one it refuses must raise "number-expected".
  const bool numberValid = std::sscanf(word.c_str(), "%f", &f) == 1;
  try {
    const double got = FileTools::ParseNumber(none, word);
    const double expected = std::strtod(word.c_str(), nullptr);
    Require(numberValid);
    // NaN never compares equal, so it is matched by kind; signbit then tells -0 from 0, which ==
    // cannot.
    Require(std::isnan(expected) ? std::isnan(got) : got == expected);
    Require(std::signbit(got) == std::signbit(expected));
  } catch (const FileTools::Error& e) {
    Require(!numberValid && e.message == "number-expected");
  }
  long l;
  // "%ld" reads a long, so a word it accepts can still lie outside int32; such a word must be
  // refused with "integer out of range", and any other refusal must be "integer-expected".
  const bool integerValid = std::sscanf(word.c_str(), "%ld", &l) == 1;
  try {
    const std::int32_t got = FileTools::ParseInteger(none, word);
    Require(integerValid && got == l);
  } catch (const FileTools::Error& e) {
    Require(integerValid ? e.message == "integer out of range" : e.message == "integer-expected");
    if (integerValid) Require(l < INT32_MIN || l > INT32_MAX);
  }
}

void CheckTag(const TTag& tag) {
  // End tags carry nothing; plain tokens are words other than the brackets and are checked as
  // numbers; keyword tags have a name and no value; value tags have both, with the value checked
  // as a number; any other type fails.
  switch (tag.type) {
    case TTag::EndTag:
      Require(tag.name.empty() && tag.value.empty() && !tag.more);
      break;
    case TTag::PlainToken:
      CheckWord(tag.name, true);
      Require(tag.name != "[" && tag.name != "]" && tag.value.empty() && !tag.more);
      CheckNumbers(tag.name);
      break;
    case TTag::KeywordTag:
      CheckWord(tag.name, false);
      Require(tag.value.empty());
      break;
    case TTag::ValueTag:
      CheckWord(tag.name, false);
      CheckWord(tag.value, false);
      CheckNumbers(tag.value);
      break;
    default:
      Require(false);
  }
}

}  // namespace

// `blocks` is the stack of open block names, and ReadTag gets the innermost one (or none); an end
// tag pops it, and an end tag with no block open ends the walk.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  FileTools tools;
  std::vector<std::string> blocks;
  try {
    for (;;) {
      const std::optional<std::string_view> open =
          blocks.empty() ? std::nullopt : std::optional<std::string_view>(blocks.back());
      // The last argument is false for the first tag of a statement and true for each continuation
      // tag read while `more` stays set.
      TTag tag = tools.ReadTag(open, in, false);
      CheckTag(tag);
      if (tag.type == TTag::EndTag) {
        if (blocks.empty()) break;
        blocks.pop_back();
        continue;
      }
      // `tag` is overwritten by the continuation tags, so the first one is kept: only it decides
      // whether a block opens.
      const TTag first = tag;
      while (tag.more) {
        tag = tools.ReadTag(open, in, true);
        Require(tag.type == TTag::KeywordTag || tag.type == TTag::ValueTag);
        CheckTag(tag);
      }
      const bool opens =
          first.type == TTag::KeywordTag
              ? !EqualNoCase(first.name, "All") && !EqualNoCase(first.name, "Attributes")
              : first.type == TTag::ValueTag &&
                    (EqualNoCase(first.name, "Layer") || EqualNoCase(first.name, "Dimensions"));
      // An opener found while 64 blocks are already open is not pushed, which keeps the stack
      // bounded on deeply nested input.
      if (opens && blocks.size() < 64) blocks.push_back(first.name);
    }
  } catch (const FileTools::Error& e) {
    // Every refusal must name this input stream and no output, with a non-empty message on one
    // line.
    Require(e.input == &in && e.output == nullptr && !e.message.empty());
    Require(e.message.find('\n') == std::string::npos);
  }
  return 0;
}
