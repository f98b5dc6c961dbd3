/*
 * Reads and writes the network description format straight through the streams' buffers. ReadToken
 * splits the bytes into words, single special characters and "[~", handing nested comments to
 * SkipComment. ReadTag builds tags from those tokens, checking end tags against the open block's
 * name and skipping FormatVersion headers. The Expect and Read helpers turn a tag into a block
 * name, string or number, and Fail throws on any mismatch. Writing goes through WriteItem with
 * unformatted writes, and the only state kept between reading calls is the word buffer that
 * ReadToken reuses.
 */
#include "FileHandler/ParseTools.h"

#include <istream>
#include <ostream>
#include <streambuf>

#include "common/Assert.h"
#include "common/Numbers.h"
#include "common/StrCase.h"

namespace kohport {

namespace {

using Traits = std::char_traits<char>;

// sgetc gives bytes as non-negative values, so every byte from 0x80 upward counts as a separator
// along with the control characters, the blank, DEL and the comma.
bool IsSeparator(int byte) noexcept {
  return byte < '!' || byte > '~' || byte == ',';
}

// '~' is not special, so "[~" is recognised only by ReadToken looking one byte past "[".
bool IsSpecial(int byte) noexcept {
  switch (byte) {
    case '[':
    case ']':
    case '/':
    case '*':
    case '=':
    case '<':
    case '>':
      return true;
    default:
      return false;
  }
}

// The readers work on the raw buffer and bypass the istream sentry, so skipws and width have no
// effect here; of the stream's state bits, these reads set only eofbit, and they set it
// explicitly.
std::streambuf& Source(std::istream& in) {
  std::streambuf* sb = in.rdbuf();
  KOH_ASSERT(sb != nullptr);
  return *sb;
}

// The next byte that is not a separator, left unread; eof when the input
// ends first (eofbit is then set on `in`).
int SkipSeparators(std::istream& in, std::streambuf& sb) {
  for (;;) {
    const int c = sb.sgetc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      in.setstate(std::ios::eofbit);
      return c;
    }
    if (!IsSeparator(c)) return c;
    // The separator is consumed; the first non-separator is left in the buffer for the caller.
    sb.sbumpc();
  }
}

// Unformatted output: the stream's width and flags never change the file.
void Put(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Every reading error names the stream being read as `input` and has no `output`.
[[noreturn]] void Fail(std::istream& in, std::string message) {
  throw FileTools::Error{std::move(message), &in, nullptr};
}

}  // namespace

// ---- Reading ----------------------------------------------------------

std::string FileTools::ReadToken(std::istream& in) {
  std::streambuf& sb = Source(in);
  for (;;) {
    const int c = SkipSeparators(in, sb);
    if (Traits::eq_int_type(c, Traits::eof())) return std::string();
    sb.sbumpc();
    if (IsSpecial(c)) {
      const int d = sb.sgetc();
      if (c == '/' && d == '*') {
        sb.sbumpc();
        SkipComment(in);
        continue;  // the token after the comment
      }
      if (c == '[' && d == '~') {
        sb.sbumpc();
        return "[~";
      }
      // A special character that is the last byte sets eofbit now, as a word that ends at the end
      // of the input does.
      if (Traits::eq_int_type(d, Traits::eof())) in.setstate(std::ios::eofbit);
      return std::string(1, static_cast<char>(c));
    }
    buffer.clear();
    buffer.push_back(static_cast<char>(c));
    for (;;) {
      const int d = sb.sgetc();
      if (Traits::eq_int_type(d, Traits::eof())) {
        in.setstate(std::ios::eofbit);
        break;
      }
      // A special character ends the word and stays unread, so "abc]" gives "abc" and then "]"; a
      // separator that ends the word is consumed with it.
      if (IsSpecial(d)) break;
      sb.sbumpc();
      if (IsSeparator(d)) break;
      // The check runs before the push, so a word of exactly 1024 bytes is accepted and the 1025th
      // byte throws.
      if (buffer.size() == kMaxWordLength) Fail(in, "Word longer than 1024 characters");
      buffer.push_back(static_cast<char>(d));
    }
    return buffer;
  }
}

void FileTools::SkipComment(std::istream& in) {
  std::streambuf& sb = Source(in);
  std::size_t depth = 0;  // inner comments open within this one
  int previous = ' ';
  for (;;) {
    const int c = sb.sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      in.setstate(std::ios::eofbit);
      Fail(in, "Unexpected end of file during comment");
    }
    if (previous == '*' && c == '/') {
      if (depth == 0) return;
      --depth;
      // The comment around continues after the "*" that opened the inner
      // one, so that "*" is the previous byte again.
      previous = '*';
    } else if (previous == '/' && c == '*') {
      ++depth;
      previous = ' ';  // an inner comment starts afresh
    } else {
      previous = c;
    }
  }
}

TTag FileTools::ReadTag(std::optional<std::string_view> blockdef, std::istream& in, bool inside) {
  std::streambuf& sb = Source(in);
  for (;;) {
    std::string s = ReadToken(in);
    if (s.empty()) {
      if (blockdef || inside) Fail(in, "Unexpected end of file");
      return TTag{};
    }
    // With `inside` true, `s` already is the item's keyword; otherwise the "[" is dropped and the
    // keyword is the next token.
    if (inside || s == "[") {
      if (!inside) {
        s = ReadToken(in);
        if (s.empty()) Fail(in, "Unexpected end of file");
      }
      // A keyword such as "=" in "[ = x]" is refused here.
      if (IsSpecial(static_cast<unsigned char>(s[0]))) Fail(in, "Unexpected special character");
      TTag tag;
      tag.name = std::move(s);
      // Only ']' and '=' are consumed. At the end of the input `c` is eof, so `more` is set and
      // the following ReadTag with `inside` reports "Unexpected end of file".
      const int c = SkipSeparators(in, sb);
      if (c == ']') {
        sb.sbumpc();
        tag.type = TTag::KeywordTag;
        return tag;
      }
      if (c != '=') {
        // The next item of the same bracket, or the end of the input, which
        // the next ReadTag reports.
        tag.type = TTag::KeywordTag;
        tag.more = true;
        return tag;
      }
      sb.sbumpc();
      tag.type = TTag::ValueTag;
      // The value is one token: "[a = b c]" gives value "b" with `more` set, and "c" becomes the
      // next item's keyword.
      tag.value = ReadToken(in);
      if (tag.value.empty()) Fail(in, "Unexpected end of file");
      if (IsSpecial(static_cast<unsigned char>(tag.value[0]))) {
        Fail(in, "Unexpected special character");
      }
      if (SkipSeparators(in, sb) == ']') {
        sb.sbumpc();
      } else {
        tag.more = true;
      }
      // FormatVersion is checked only as the single item of a bracket met outside one.
      // "[FormatVersion = 1.0]" and "[FormatVersion = 0.5]" pass and are skipped, while
      // "[FormatVersion = 2]" is refused.
      if (inside || !EqualNoCase(tag.name, "FORMATVERSION")) return tag;
      if (tag.more) Fail(in, "Illegal Format of FormatVersion");
      if (ParseNumber(in, tag.value) > 1.0) Fail(in, "Illegal Format Version");
      continue;  // the format version is transparent: read the next tag
    }
    if (s == "[~") {
      if (!blockdef) Fail(in, "End Tag with no block open");
      const std::string name = ReadToken(in);
      if (!EqualNoCase(name, *blockdef)) Fail(in, "Unexpected End Tag");
      // "[~net x]" fails here, because "x" is read where "]" must follow.
      if (ReadToken(in) != "]") Fail(in, "Expected ']'");
      return TTag{};
    }
    // The other special characters "/", "*", "=", "<" and ">" fall through to become one-character
    // PlainTokens.
    if (s == "]") Fail(in, "Unexpected ']' outside a tag");
    TTag tag;
    tag.type = TTag::PlainToken;
    tag.name = std::move(s);
    return tag;
  }
}

// ---- Checking tags ------------------------------------------------------

std::string FileTools::ExpectBlockStart(const TTag& tag, std::istream& in,
                                        std::optional<std::string_view> keyword) {
  if (keyword) {
    if (tag.type != TTag::KeywordTag || !EqualNoCase(tag.name, *keyword)) {
      Fail(in, "[" + std::string(*keyword) + "] expected");
    }
  } else if (tag.type != TTag::KeywordTag) {
    Fail(in, "start of block expected");
  }
  return tag.name;
}

void FileTools::ExpectEndTag(const TTag& tag, std::istream& in) {
  if (tag.type != TTag::EndTag) Fail(in, "End Tag expected");
}

std::string FileTools::ReadStringTag(const TTag& tag, std::istream& in, std::string_view keyword,
                                     std::optional<std::string_view> expected) {
  if (tag.type != TTag::ValueTag || !EqualNoCase(tag.name, keyword)) {
    std::string message = "[" + std::string(keyword) + " = <string>] expected";
    // An EndTag has no name, so it gets only the base message.
    if (tag.HasName()) message += ", found " + tag.name;
    Fail(in, std::move(message));
  }
  if (expected && !EqualNoCase(tag.value, *expected)) {
    Fail(in, "[" + std::string(keyword) + " = " + std::string(*expected) + "] expected");
  }
  return tag.value;
}

std::int32_t FileTools::ReadIntegerTag(const TTag& tag, std::istream& in,
                                       std::string_view keyword) {
  if (tag.type != TTag::ValueTag || !EqualNoCase(tag.name, keyword)) {
    Fail(in, "[" + std::string(keyword) + " = <integer>] expected");
  }
  return ParseInteger(in, tag.value);
}

double FileTools::ReadNumberTag(const TTag& tag, std::istream& in, std::string_view keyword) {
  if (tag.type != TTag::ValueTag || !EqualNoCase(tag.name, keyword)) {
    Fail(in, "[" + std::string(keyword) + " = <number>] expected");
  }
  return ParseNumber(in, tag.value);
}

double FileTools::ReadNumberToken(const TTag& tag, std::istream& in) {
  if (tag.type != TTag::PlainToken) Fail(in, "Token (number) expected");
  return ParseNumber(in, tag.name);
}

// ---- Values -------------------------------------------------------------

std::int32_t FileTools::ParseInteger(std::istream& in, std::string_view text) {
  std::int32_t value = 0;
  const ScanResult r = ScanIntegerText(text.data(), text.data() + text.size(), kScanfSyntax, value);
  if (r.status == ScanStatus::kNotANumber) Fail(in, "integer-expected");
  if (r.status == ScanStatus::kOutOfRange) Fail(in, "integer out of range");
  return value;
}

double FileTools::ParseNumber(std::istream& in, std::string_view text) {
  double value = 0;
  const ScanResult r = ScanRealText(text.data(), text.data() + text.size(), kScanfSyntax, value);
  // Every status other than kOk is reported with the same message.
  if (r.status != ScanStatus::kOk) Fail(in, "number-expected");
  return value;
}

// ---- Writing ------------------------------------------------------------

void FileTools::WriteItem(TTag::Type kind, std::optional<std::string_view> name,
                          std::optional<std::string_view> value, std::ostream& out, bool bracket) {
  switch (kind) {
    case TTag::EndTag:
      KOH_ASSERT(bracket, "EndTag items are written bracketed");
      // A nullopt name writes nothing, which makes WriteEndTag(out, nullopt) a no-op.
      if (name) {
        Put(out, "[~");
        Put(out, *name);
        Put(out, "]\n");
      }
      return;
    case TTag::PlainToken:
      KOH_ASSERT(name.has_value());
      Put(out, *name);
      Put(out, " ");
      return;
    case TTag::KeywordTag:
      KOH_ASSERT(name.has_value());
      // Unbracketed items each end with a blank, so WriteOpenBracket, "a=1" and keyword "b" give
      // "[a=1 b ]\n". ReadTag reads this back as ValueTag a with `more` set, then KeywordTag b.
      if (bracket) {
        Put(out, "[");
        Put(out, *name);
        Put(out, "]\n");
      } else {
        Put(out, *name);
        Put(out, " ");
      }
      return;
    case TTag::ValueTag:
      KOH_ASSERT(name.has_value() && value.has_value());
      if (bracket) {
        Put(out, "[");
        Put(out, *name);
        Put(out, " = ");
        Put(out, *value);
        Put(out, "]\n");
      } else {
        Put(out, *name);
        // There are no blanks around "=" here; the reader accepts both forms because it skips
        // separators around "=".
        Put(out, "=");
        Put(out, *value);
        Put(out, " ");
      }
      return;
    case TTag::FormatVersionItem:
      KOH_ASSERT(bracket, "FormatVersion items are written bracketed");
      // 1.0 is the highest version ReadTag accepts.
      Put(out, "[FormatVersion = 1.0]\n\n");
      return;
  }
  // This is reached only for a kind outside the enumerated item types.
  KOH_REFUSE();
}

void FileTools::WriteOpenBracket(std::ostream& out, bool bracket) {
  if (bracket) Put(out, "[");
}

void FileTools::WriteCloseBracket(std::ostream& out, bool bracket, bool newline) {
  if (!bracket) return;
  Put(out, newline ? "]\n" : "]");
}

void FileTools::WriteFormatVersion(std::ostream& out) {
  WriteItem(TTag::FormatVersionItem, std::nullopt, std::nullopt, out, true);
}

void FileTools::WriteNewLine(std::ostream& out) {
  Put(out, "\n");
}

void FileTools::WriteKeyword(std::ostream& out, std::string_view name, bool bracket) {
  WriteItem(TTag::KeywordTag, name, std::nullopt, out, bracket);
}

void FileTools::WriteEndTag(std::ostream& out, std::optional<std::string_view> name) {
  WriteItem(TTag::EndTag, name, std::nullopt, out, true);
}

void FileTools::WriteStringTag(std::ostream& out, std::string_view name, std::string_view text,
                               bool bracket) {
  WriteItem(TTag::ValueTag, name, text, out, bracket);
}

void FileTools::WriteIntegerTag(std::ostream& out, std::string_view name, std::int32_t value,
                                bool bracket) {
  // The formatted text is taken by length through string_view, so no terminator is needed.
  char text[kNumberBufferSize];
  const std::size_t n = FormatInteger(text, value);
  WriteItem(TTag::ValueTag, name, std::string_view(text, n), out, bracket);
}

void FileTools::WriteNumberTag(std::ostream& out, std::string_view name, double value,
                               int precision, bool bracket) {
  char text[kNumberBufferSize];
  const std::size_t n = FormatFixed(text, value, precision);
  WriteItem(TTag::ValueTag, name, std::string_view(text, n), out, bracket);
}

}  // namespace kohport
