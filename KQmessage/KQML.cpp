/*
 * Reads KQML-style text into a tree of TKQstructure nodes, writes trees back as text, and gets,
 * sets and removes tagged values. Parsing is a recursive descent over the tokens that NextToken
 * cuts from the text, and every refusal becomes a TKQstructure::Error that carries an error
 * message tree built by MakeError. Lists above kIndexFrom entries keep an upper-cased tag index
 * that Append, Remove and RebuildIndex keep in step with `entries`. Copying, printing and
 * destruction walk the tree with explicit work lists or pointer chains instead of recursion.
 */
#include "KQmessage/KQML.h"

#include <climits>
#include <cstring>
#include <iostream>
#include <new>
#include <string_view>
#include <utility>

#include "common/Assert.h"
#include "common/Numbers.h"
#include "common/StrCase.h"

namespace kohport {

namespace {

// Lists with more entries than this keep a hash index of their tags.
constexpr std::size_t kIndexFrom = 16;
// Capacity of a new structure, and the least capacity a growing one gets.
constexpr int kInitialCapacity = 16;

// Every refusal in this file goes through here, so the thrown Error always owns a whole message
// tree.
[[noreturn]] void Throw(std::unique_ptr<TKQstructure> message) {
  throw TKQstructure::Error(std::move(message));
}

// Throws (error :type `type` :`tag` `value`).
[[noreturn]] void ThrowError(const char* type, const char* tag, const char* value) {
  auto message = MakeError(type);
  message->Set(tag, value);
  Throw(std::move(message));
}

// The index key of a tag: the tag upper-cased as strcasecmp compares it.
std::string TagKey(const char* tag) {
  // Insertions and lookups in `index` both use this key, so the table matches tags without regard
  // to case, as strcasecmp does in the linear scans.
  return UpperText(tag);
}

// --- Tokens -------------------------------------------------------------------

constexpr const char* kParserSpecials = "():";

// Printable ASCII without the blank; bytes above 127 compare as unsigned and are separators.
inline bool IsTokenByte(unsigned char c) {
  return c >= '!' && c <= '~';
}

inline bool IsSpecial(unsigned char c, const char* specials) {
  // The NUL check is needed because strchr also finds the terminator, which would make the end of
  // the text count as a special token.
  return c != '\0' && std::strchr(specials, c) != nullptr;
}

struct Token {
  std::string_view text;  // empty at the end of the text
  const char* at;         // first byte of the token, or the end of the text
};

// Reads one token at *cursor and advances *cursor past it.
Token NextToken(const char** cursor, const char* specials) {
  // Skips separators, then takes either one special byte or a word. For example, "  (a" gives "("
  // with `at` at offset 2, and the cursor moves to offset 3.
  const char* s = *cursor;
  while (*s != '\0' && !IsTokenByte(static_cast<unsigned char>(*s))) ++s;
  const char* begin = s;
  if (*s == '\0') {
    *cursor = s;
    return {std::string_view(), begin};
  }
  if (IsSpecial(static_cast<unsigned char>(*s), specials)) {
    *cursor = s + 1;
    return {std::string_view(s, 1), begin};
  }
  ++s;
  // A ':' after the first byte stays in the word even though it is special, so "a:b" is one token.
  // Only "(", ")" or a separator ends a word. With empty `specials`, only a separator ends it.
  while (IsTokenByte(static_cast<unsigned char>(*s)) &&
         (*s == ':' || !IsSpecial(static_cast<unsigned char>(*s), specials))) {
    ++s;
  }
  *cursor = s;
  return {std::string_view(begin, static_cast<std::size_t>(s - begin)), begin};
}

// --- Parser -------------------------------------------------------------------

// Reads expressions from one text; every refusal is composed in Fail.
class Parser {
 public:
  explicit Parser(const char* text) : start_(text), cursor_(text) {}

  const char* Cursor() const { return cursor_; }

  // `openLists` is the number of lists already open around this expression. Each entry value
  // recurses with one more, so the C++ stack depth is bounded by kMaxNesting.
  std::unique_ptr<TKQstructure> Expression(int openLists) {
    const Token first = NextToken(&cursor_, kParserSpecials);
    if (first.text != "(") {
      CheckWord(first);
      auto atom = std::make_unique<TKQstructure>();
      atom->head.assign(first.text);
      return atom;
    }
    // At 256 open lists, a further "(" is refused at that "(", before any node is allocated for
    // it.
    if (openLists >= TKQstructure::kMaxNesting) {
      Fail("nesting-limit", static_cast<long>(TKQstructure::kMaxNesting), first.at);
    }
    const Token headWord = NextToken(&cursor_, kParserSpecials);
    CheckWord(headWord);
    auto list = std::make_unique<TKQstructure>();
    list->head.assign(headWord.text);
    std::string tag;
    // The end of the text gives an empty token, which is neither ")" nor ":". It is refused as
    // "expected end-of-list" at the end offset.
    for (Token t = NextToken(&cursor_, kParserSpecials); t.text != ")";
         t = NextToken(&cursor_, kParserSpecials)) {
      if (t.text != ":") Fail("expected", "end-of-list", t.at);
      const Token tagWord = NextToken(&cursor_, kParserSpecials);
      CheckWord(tagWord);
      tag.assign(tagWord.text);
      // When the tag already exists, Set replaces only the value. A repeated tag therefore keeps
      // its first place and spelling and gets the last value.
      list->Set(tag.c_str(), Expression(openLists + 1));
    }
    return list;
  }

  // Requires that only separators follow; `cursor_` ends at the end of the text.
  void ExpectEnd() {
    // Empty `specials` makes any leftover text one word, so a stray ")" is reported at its own
    // first byte.
    const Token rest = NextToken(&cursor_, "");
    if (!rest.text.empty()) Fail("expected", "end-of-message", rest.at);
  }

  long Offset(const char* at) const { return static_cast<long>(at - start_); }

 private:
  // An empty token means the text ended where a word was required.
  void CheckWord(const Token& t) const {
    if (t.text.empty() || IsSpecial(static_cast<unsigned char>(t.text[0]), kParserSpecials)) {
      Fail("expected", "word", t.at);
    }
  }

  template <typename Value>
  [[noreturn]] void Fail(const char* tag, Value value, const char* at) const {
    auto message = MakeError("invalid-message");
    message->Set(tag, value);
    message->Set("position", Offset(at));
    Throw(std::move(message));
  }

  const char* start_;
  const char* cursor_;
};

template <typename Read>
std::unique_ptr<TKQstructure> ParseGuarded(const char** cursor, Read read) {
  KOH_ASSERT(cursor != nullptr && *cursor != nullptr);
  Parser parser(*cursor);
  try {
    auto result = read(parser);
    *cursor = parser.Cursor();
    return result;
  } catch (const std::bad_alloc&) {
    auto message = MakeError("out-of-memory");
    message->Set("position", parser.Offset(parser.Cursor()));
    Throw(std::move(message));
  }
}

// --- Numbers ------------------------------------------------------------------

// The integer at the start of `text`, as "%ld" reads it. False when there is
// none or it does not fit in a long.
bool ScanLong(const char* text, long* value) {
  // Succeeds only for kOk, so an overflowing or missing integer gives false.
  return ScanIntegerText(text, text + std::strlen(text), kScanfSyntax, *value).status ==
         ScanStatus::kOk;
}

// The number at the start of `text`, as "%lf" reads it in the C locale.
bool ScanDouble(const char* text, double* value) {
  return ScanRealText(text, text + std::strlen(text), kScanfSyntax, *value).status ==
         ScanStatus::kOk;
}

}  // namespace

// --- Error ----------------------------------------------------------------------

TKQstructure::Error::Error(std::unique_ptr<TKQstructure> message) : error(std::move(message)) {
  KOH_ASSERT(error != nullptr);
}

std::unique_ptr<TKQstructure> TKQstructure::Error::CopyMessage() const {
  // The copy constructor copies iteratively, so deep messages are copied without deep recursion.
  return std::make_unique<TKQstructure>(*error);
}

std::string TKQstructure::Error::Text() const {
  return error->ToString();
}

// --- Construction, copying, destruction ---------------------------------------

TKQstructure::TKQstructure() : head("unknown"), capacity(kInitialCapacity) {}

// The capacity is recorded, but nothing is reserved until Append adds the first entry.
TKQstructure::TKQstructure(const char* text) : capacity(kInitialCapacity) {
  KOH_ASSERT(text != nullptr);
  head = text;
}

// Capacity 0 keeps copied leaves from claiming room for 16 entries. CopyEntriesFrom gives the
// nodes that have entries their exact count.
TKQstructure::TKQstructure(NoReserve, std::string text) : head(std::move(text)), capacity(0) {}

TKQstructure::TKQstructure(const TKQstructure& other) : head(other.head), capacity(0) {
  CopyEntriesFrom(other);
}

TKQstructure& TKQstructure::operator=(const TKQstructure& other) {
  if (this == &other) return *this;
  // Copy first: `other` may be a part of this structure.
  TKQstructure copy(other);
  head.swap(copy.head);
  entries.swap(copy.entries);
  std::swap(capacity, copy.capacity);
  index.swap(copy.index);
  return *this;
}

// Copies the entries of `source` into this structure, which has none, level
// by level with a work list rather than by recursion.
void TKQstructure::CopyEntriesFrom(const TKQstructure& source) {
  // Each pair is a source node and its empty copy. Children are created with their head only and
  // queued when they have entries of their own. The index is copied unchanged because positions
  // are kept.
  std::vector<std::pair<const TKQstructure*, TKQstructure*>> pending{{&source, this}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->capacity = from->GetCount();
    to->entries.reserve(from->entries.size());
    for (const Entry& e : from->entries) {
      std::unique_ptr<TKQstructure> value(new TKQstructure(NoReserve{}, e.value->head));
      to->entries.push_back(Entry{e.tag, std::move(value)});
      if (!e.value->entries.empty())
        pending.emplace_back(e.value.get(), to->entries.back().value.get());
    }
    if (from->index)
      to->index = std::make_unique<std::unordered_map<std::string, int>>(*from->index);
  }
}

// Takes the tree apart without recursion and without allocating. The node
// being emptied is `cur`; the nodes above it form a chain from `up`, each
// linked to the next through the value slot of its last entry.
TKQstructure::~TKQstructure() {
  // To descend from a non-root node, its last entry's slot takes the current `up` chain, and the
  // node itself becomes `up`. Climbing back takes the chain link from the parent's last slot and
  // pops that entry. Reusing slots this way means no memory is allocated.
  std::unique_ptr<TKQstructure> up;
  std::unique_ptr<TKQstructure> cur;
  for (;;) {
    std::vector<Entry>& list = cur ? cur->entries : entries;
    if (list.empty()) {
      if (!cur) break;
      cur = std::move(up);  // frees the emptied node
      if (cur) {
        up = std::move(cur->entries.back().value);
        cur->entries.pop_back();
      }
      continue;
    }
    Entry& last = list.back();
    // A null slot is a chain link that held an empty `up`, left when descending from the root's
    // first child. Leaves have nothing below, so they can be dropped at once.
    if (last.value == nullptr || last.value->entries.empty()) {
      list.pop_back();
      continue;
    }
    std::unique_ptr<TKQstructure> child = std::move(last.value);
    if (cur) {
      last.value = std::move(up);
      up = std::move(cur);
    } else {
      list.pop_back();
    }
    cur = std::move(child);
  }
}

// --- Text -------------------------------------------------------------------------

std::unique_ptr<TKQstructure> TKQstructure::Parse(const char** cursor) {
  return ParseGuarded(cursor, [](Parser& p) { return p.Expression(0); });
}

std::unique_ptr<TKQstructure> TKQstructure::Parse(char** cursor) {
  return Parse(const_cast<const char**>(cursor));
}

std::unique_ptr<TKQstructure> TKQstructure::ParseMessage(const char** cursor) {
  return ParseGuarded(cursor, [](Parser& p) {
    auto result = p.Expression(0);
    p.ExpectEnd();
    return result;
  });
}

std::unique_ptr<TKQstructure> TKQstructure::ParseMessage(char** cursor) {
  return ParseMessage(const_cast<const char**>(cursor));
}

// Each stack element is an open list and its next entry; the position is advanced in place before
// it is used.
std::string TKQstructure::ToString() const {
  if (entries.empty()) return head;
  std::string out;
  // Open lists with the position of their next entry to write.
  std::vector<std::pair<const TKQstructure*, std::size_t>> open{{this, 0}};
  out += '(';
  out += head;
  while (!open.empty()) {
    const TKQstructure* node = open.back().first;
    const std::size_t next = open.back().second++;
    // Once every entry of a list is written, the list is closed and the walk returns to its
    // parent.
    if (next == node->entries.size()) {
      out += ')';
      open.pop_back();
      continue;
    }
    const Entry& e = node->entries[next];
    out += " :";
    out += e.tag;
    out += ' ';
    // A list without entries prints as its head alone, so it reads back as an atom.
    if (e.value->entries.empty()) {
      out += e.value->head;
    } else {
      out += '(';
      out += e.value->head;
      open.emplace_back(e.value.get(), 0);
    }
  }
  return out;
}

void TKQstructure::Print(std::ostream& out) const {
  out << ToString();
}

void TKQstructure::Print() const {
  Print(std::cout);
}

void TKQstructure::PrintLine() const {
  Print(std::cout);
  std::cout << std::endl;
}

std::string TKQstructure::JoinArguments(int argc, char** argv) {
  std::string text;
  // Starts at 1 to skip the program name; the trailing blank keeps the words separated when the
  // text is parsed.
  for (int i = 1; i < argc; ++i) {
    KOH_ASSERT(argv != nullptr && argv[i] != nullptr);
    text += argv[i];
    text += ' ';
  }
  return text;
}

// --- Access by tag ----------------------------------------------------------------

int TKQstructure::IndexOf(const char* tag) const {
  KOH_ASSERT(tag != nullptr);
  // Small lists have no table and are searched linearly. Tags are unique, so the direction of the
  // search does not matter.
  if (index) {
    const auto it = index->find(TagKey(tag));
    return it == index->end() ? -1 : it->second;
  }
  for (int i = GetCount() - 1; i >= 0; --i) {
    if (strcasecmp(entries[static_cast<std::size_t>(i)].tag.c_str(), tag) == 0) return i;
  }
  return -1;
}

// The new table replaces `index` only once it is fully built, so a failure leaves the old state
// intact.
void TKQstructure::RebuildIndex() {
  auto table = std::make_unique<std::unordered_map<std::string, int>>();
  table->reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    table->emplace(TagKey(entries[i].tag.c_str()), static_cast<int>(i));
  }
  index = std::move(table);
}

void TKQstructure::Append(const char* tag, std::unique_ptr<TKQstructure> value) {
  Entry entry{tag, std::move(value)};
  // When full, the capacity doubles to at least 16 and is clamped at INT_MAX. For example, a
  // copied atom with capacity 0 goes to 16, and 16 goes to 32.
  if (GetCount() == capacity) {
    int grown = capacity > INT_MAX / 2 ? INT_MAX : capacity * 2;
    if (grown < kInitialCapacity) grown = kInitialCapacity;
    entries.reserve(static_cast<std::size_t>(grown));
    capacity = grown;
  } else if (entries.capacity() < static_cast<std::size_t>(capacity)) {
    // A structure built with capacity 16 reserves that room at its first entry.
    entries.reserve(static_cast<std::size_t>(capacity));  // first entry of a new structure
  }
  if (index) {
    // The table is updated before push_back, so a failure in emplace changes nothing. The
    // push_back that follows cannot throw because room was reserved.
    index->emplace(TagKey(tag), GetCount());
  } else if (entries.size() + 1 > kIndexFrom) {
    // At the 17th entry, the table is built from all entries. If that fails, the new entry is
    // taken back out and the exception is rethrown.
    entries.push_back(std::move(entry));
    try {
      RebuildIndex();
    } catch (...) {
      entries.pop_back();
      throw;
    }
    return;
  }
  entries.push_back(std::move(entry));  // room reserved above: cannot throw
}

void TKQstructure::Set(const char* tag, std::unique_ptr<TKQstructure> value) {
  KOH_ASSERT(value != nullptr, "newval != NULL");
  const int i = IndexOf(tag);
  if (i >= 0) {
    entries[static_cast<std::size_t>(i)].value = std::move(value);
  } else {
    Append(tag, std::move(value));
  }
}

void TKQstructure::Set(const char* tag, const char* text) {
  Set(tag, std::make_unique<TKQstructure>(text));
}

void TKQstructure::Set(const char* tag, long n) {
  Set(tag, IntegerText(n).c_str());
}

void TKQstructure::Set(const char* tag, double x) {
  Set(tag, FixedText(x, 6).c_str());
}

void TKQstructure::Set(const char* tag, bool b) {
  Set(tag, b ? "true" : "false");
}

TKQstructure* TKQstructure::Find(const char* tag) {
  const int i = IndexOf(tag);
  return i < 0 ? nullptr : entries[static_cast<std::size_t>(i)].value.get();
}

const TKQstructure* TKQstructure::Find(const char* tag) const {
  return const_cast<TKQstructure*>(this)->Find(tag);
}

TKQstructure* TKQstructure::Get(const char* tag) {
  TKQstructure* value = Find(tag);
  KOH_ASSERT(value != nullptr, "0");
  return value;
}

const TKQstructure* TKQstructure::Get(const char* tag) const {
  return const_cast<TKQstructure*>(this)->Get(tag);
}

TKQstructure* TKQstructure::Require(const char* tag) {
  TKQstructure* value = Find(tag);
  // Unlike Get, an absent tag here is an input error and is thrown as a message.
  if (value == nullptr) ThrowError("invalid-message", "expected", tag);
  return value;
}

const TKQstructure* TKQstructure::Require(const char* tag) const {
  return const_cast<TKQstructure*>(this)->Require(tag);
}

void TKQstructure::Expect(const char* tag, const char* value) const {
  const TKQstructure* found = Require(tag);
  // A null or empty `value` only checks that the tag is present.
  if (value == nullptr || *value == '\0') return;
  if (strcasecmp(found->head.c_str(), value) != 0) {
    auto message = MakeError("invalid-message");
    message->Set("tag", tag);
    message->Set("expected-value", value);
    Throw(std::move(message));
  }
}

void TKQstructure::Remove(const char* tag) {
  KOH_ASSERT(tag != nullptr);
  int i = -1;
  if (index) {
    i = IndexOf(tag);
  } else {
    // Without the index, the first entry matching without regard to case is taken.
    for (int k = 0; k < GetCount() && i < 0; ++k) {
      if (strcasecmp(entries[static_cast<std::size_t>(k)].tag.c_str(), tag) == 0) i = k;
    }
  }
  if (i < 0) return;
  const std::size_t gap = static_cast<std::size_t>(i);
  if (index) {
    // Both keys are made before anything changes, so a failure leaves all as it was.
    std::string removedKey = TagKey(entries[gap].tag.c_str());
    std::string movedKey = TagKey(entries.back().tag.c_str());
    index->erase(removedKey);
    // The moved last entry takes the gap's position. For example, in a,b,c, removing a moves c to
    // 0 and sets index c to 0. Nothing moves when the removed entry is already last.
    if (gap + 1 != entries.size()) index->find(movedKey)->second = i;
  }
  if (gap + 1 != entries.size()) entries[gap] = std::move(entries.back());
  entries.pop_back();
}

bool TKQstructure::ToBoolean(const char* text) {
  KOH_ASSERT(text != nullptr);
  if (strcasecmp(text, "TRUE") == 0) return true;
  if (strcasecmp(text, "FALSE") == 0) return false;
  // ThrowError does not return, so no value is returned here.
  ThrowError("type-error", "expected", "boolean");
}

// --- Text conversions -------------------------------------------------------------

std::unique_ptr<TKQstructure> MakeError(const char* type) {
  auto message = std::make_unique<TKQstructure>("error");
  message->Set("type", type);
  return message;
}

long AsLong(const char* text) {
  KOH_ASSERT(text != nullptr);
  long value = 0;
  // A text that is not a number is a programming error here; ToInteger reports the same case as a
  // message.
  KOH_ASSERT(ScanLong(text, &value), "err == 1");
  return value;
}

long ToInteger(const char* text) {
  KOH_ASSERT(text != nullptr);
  long value = 0;
  if (!ScanLong(text, &value)) ThrowError("invalid-message", "integer-expected", text);
  return value;
}

double AsDouble(const char* text) {
  KOH_ASSERT(text != nullptr);
  double value = 0;
  KOH_ASSERT(ScanDouble(text, &value), "err == 1");
  return value;
}

double ToNumber(const char* text) {
  KOH_ASSERT(text != nullptr);
  double value = 0;
  if (!ScanDouble(text, &value)) ThrowError("invalid-message", "number-expected", text);
  return value;
}

}  // namespace kohport
