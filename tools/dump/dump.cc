/*
 * Turns raw record bytes into CSV or JSON text and checks them for damage. Text and check share
 * one path: for_each_record cuts the bytes into records and for_each_field visits the fields of
 * each. The output functions keep no state between calls, whereas a check carries its record
 * number, seen keys and previous record from one piece to the next. Pieces must therefore arrive
 * in file order and end on record boundaries, with finish() called after the last.
 */
#include "dump.h"

#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "ingest/dates.h"
#include "platform/text.h"
#include "store/order.h"
#include "store/stat_file.h"

namespace kelvaron::dump {

namespace {

// Lets the field visitors choose at compile time between text and number; std::to_string would not
// compile for a FixedString.
template <class T>
struct is_fixed_string : std::false_type {};
template <std::size_t N>
struct is_fixed_string<FixedString<N>> : std::true_type {};

// Only the low four bits count, so a caller may pass a whole byte: for 0xe9, c >> 4 gives 'e' and
// c itself gives '9'.
char hex_digit(unsigned v) { return "0123456789abcdef"[v & 0xfU]; }

// Bytes in double quotes, printable ASCII as it is, quotes and backslashes
// escaped, every other byte as `prefix` and two hex digits.
std::string escaped(std::string_view bytes, std::string_view prefix) {
  std::string out = "\"";
  for (const char ch : bytes) {
    // Plain char may be signed; the cast makes the range test and the shift work on 0 to 255.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      out += prefix;
      out += hex_digit(c >> 4U);
      out += hex_digit(c);
    }
  }
  out += '"';
  return out;
}

// A value for a problem line, so that a line stays one line.
std::string quoted(std::string_view bytes) { return escaped(bytes, "\\x"); }

// Calls fn(record_number, record) for every whole record of the image.
template <class Rec, class Fn>
void for_each_record(std::string_view image, Fn&& fn) {
  const auto* p = reinterpret_cast<const unsigned char*>(image.data());
  // The division drops a broken end: 300 bytes of 126-byte records give 2 records, and the last 48
  // bytes are ignored. Numbering starts at 0 in each call.
  const std::size_t n = image.size() / Rec::kSize;
  for (std::size_t i = 0; i < n; ++i) fn(i, RecordCodec<Rec>::decode(p + i * Rec::kSize));
}

template <class Rec>
std::string csv_header_of() {
  std::string out;
  bool first = true;
  // A default record is visited just for its field names, so the header has the same columns in
  // the same order as the rows.
  for_each_field(Rec{}, [&](const char* name, const auto&) {
    if (!first) out += ',';
    first = false;
    out += name;
  });
  out += '\n';
  return out;
}

template <class Rec>
void csv_rows_of(std::string_view records, std::string& out) {
  for_each_record<Rec>(records, [&](std::size_t, const Rec& r) {
    bool first_field = true;
    for_each_field(r, [&](const char*, const auto& value) {
      if (!first_field) out += ',';
      first_field = false;
      if constexpr (is_fixed_string<std::decay_t<decltype(value)>>::value) {
        out += csv_field(value.view());
      } else {
        out += std::to_string(value);
      }
    });
    out += '\n';
  });
}

template <class Rec>
void json_of(std::string_view records, std::string& out) {
  for_each_record<Rec>(records, [&](std::size_t, const Rec& r) {
    // The separator starts as the opening brace and becomes a comma after the first field, so no
    // separate test for the first field is needed.
    char sep = '{';
    for_each_field(r, [&](const char* name, const auto& value) {
      out += sep;
      sep = ',';
      out += '"';
      out += name;
      out += "\":";
      if constexpr (is_fixed_string<std::decay_t<decltype(value)>>::value) {
        out += json_string(value.view());
      } else {
        out += std::to_string(value);
      }
    });
    out += "}\n";
  });
}

// The key by which the file is sorted, and how a problem line shows it.
std::string sort_key(const AreaRecord& r) { return r.name.get(); }
// Nodes are sorted by a key derived from the address, not by the stored bytes, which is why
// describe_key shows both.
std::string sort_key(const NodeRecord& r) { return node_sort_key(r.address.view()); }
std::string describe_key(const AreaRecord& r) { return "area " + quoted(r.name.view()); }
std::string describe_key(const NodeRecord& r) {
  return "node " + quoted(r.address.view()) + " (key " + quoted(sort_key(r)) + ")";
}
const char* key_field(const AreaRecord&) { return "area"; }
const char* key_field(const NodeRecord&) { return "node"; }

// The check of a file of records of one kind.
template <class Rec>
class CheckOf {
 public:
  // A wrong size is reported from the constructor, so it is the first problem, counts towards the
  // limit, and calls `out` before any record is seen.
  CheckOf(std::string name, std::uint64_t file_size, std::size_t limit, std::function<void(std::string_view)> out)
      : name_(std::move(name)), limit_(limit), out_(std::move(out)) {
    if (file_size % Rec::kSize != 0) {
      problem(name_ + ": size " + std::to_string(file_size) + " is not a multiple of " + std::to_string(Rec::kSize) +
              " bytes");
    }
  }

  void records(std::string_view whole_records) {
    for_each_record<Rec>(whole_records, [&](std::size_t, const Rec& r) {
      // The record number comes from next_, not from for_each_record, whose count restarts with
      // each piece. After a first piece of 4096 records the next one is record 4096.
      check(next_++, r);
    });
  }

  // With a limit of 100 and 103 problems found, the line says 3 more. Call it once: a second call
  // would write that line again.
  std::uint64_t finish() {
    if (found_ > limit_) {
      const std::string line = name_ + ": " + std::to_string(found_ - limit_) + " more problems not listed\n";
      out_(line);
    }
    return found_;
  }

 private:
  void problem(const std::string& text) {
    // The count goes up whether or not the line is written. With a limit of 100, the 100th problem
    // still sees 99 and is written; the 101st sees 100 and is only counted.
    if (found_++ < limit_) out_(text + "\n");
  }

  void check(std::uint64_t i, const Rec& r) {
    const std::string where = name_ + ": record " + std::to_string(i) + ": ";
    for_each_field(r, [&](const char* field, const auto& value) {
      using Field = std::decay_t<decltype(value)>;
      if constexpr (is_fixed_string<Field>::value) {
        if (value.raw[0] > Field::capacity) {
          problem(where + field + ": length " + std::to_string(value.raw[0]) + " is above the capacity " +
                  std::to_string(Field::capacity));
        }
        if constexpr (std::is_same_v<Field, Date>) {
          // An empty date is reported too, as valid_date accepts nothing but six digits.
          if (!valid_date(value.view())) problem(where + field + ": " + quoted(value.view()) + " is not a date YYMMDD");
        }
      }
    });
    // try_emplace leaves an existing entry alone, so later duplicates all refer to the first: with
    // the same key in records 0, 2 and 5, both 2 and 5 name record 0.
    const auto [it, inserted] = first_with_key_.try_emplace(r.key(), i);
    if (!inserted) {
      problem(where + "duplicate " + key_field(r) + " " + quoted(r.key()) + ", first in record " +
              std::to_string(it->second));
    }
    // Each record is compared with its direct predecessor only: in A, C, B, D just B is reported.
    // Equal keys are not out of order.
    if (previous_ && compare_bytes(sort_key(r), sort_key(*previous_)) < 0) {
      problem(where + "out of order: " + describe_key(r) + " sorts before record " + std::to_string(i - 1) + " " +
              describe_key(*previous_));
    }
    previous_ = r;
  }

  std::string name_;
  std::size_t limit_;
  std::function<void(std::string_view)> out_;
  std::uint64_t found_ = 0;
  std::uint64_t next_ = 0;
  std::unordered_map<std::string, std::uint64_t> first_with_key_;
  // A copy, not a view into the piece, so that the first record of a piece can be compared with
  // the last of the one before.
  std::optional<Rec> previous_;
};


}  // namespace

std::optional<Kind> kind_from_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Without a slash the whole path is the base name.
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (equal_ignoring_ascii_case(base, kConfsName)) return Kind::areas;
  if (equal_ignoring_ascii_case(base, kNodesName)) return Kind::nodes;
  return std::nullopt;
}

std::size_t record_size(Kind kind) { return kind == Kind::areas ? AreaRecord::kSize : NodeRecord::kSize; }

std::string csv_field(std::string_view bytes) {
  if (bytes.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(bytes);
  std::string out = "\"";
  for (const char ch : bytes) {
    // Doubling happens inside the added outer quotes: a"b becomes "a""b".
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

std::string json_string(std::string_view bytes) { return escaped(bytes, "\\u00"); }

std::string csv_header(Kind kind) { return kind == Kind::areas ? csv_header_of<AreaRecord>() : csv_header_of<NodeRecord>(); }

void append_csv_rows(Kind kind, std::string_view records, std::string& out) {
  if (kind == Kind::areas) {
    csv_rows_of<AreaRecord>(records, out);
  } else {
    csv_rows_of<NodeRecord>(records, out);
  }
}

void append_json_lines(Kind kind, std::string_view records, std::string& out) {
  if (kind == Kind::areas) {
    json_of<AreaRecord>(records, out);
  } else {
    json_of<NodeRecord>(records, out);
  }
}

// Digits are tested before the arithmetic and the month before it indexes kDays. 240229 passes,
// 230229 fails as 2023 is no leap year, and 240431 fails as April has 30 days.
bool valid_date(std::string_view date) {
  if (date.size() != 6) return false;
  for (const char ch : date) {
    if (ch < '0' || ch > '9') return false;
  }
  auto two = [&](std::size_t at) { return (date[at] - '0') * 10 + (date[at + 1] - '0'); };
  const int month = two(2);
  const int day = two(4);
  if (month < 1 || month > 12 || day < 1) return false;
  // If full_year gives no value, year 0 counts as a leap year, so 29 February is accepted.
  const int year = full_year(date.substr(0, 2)).value_or(0);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

struct FileCheck::State {
  std::variant<CheckOf<AreaRecord>, CheckOf<NodeRecord>> check;
};

// The variant index must match the kind, 0 for areas and 1 for nodes. `out` may already be called
// during construction, for a wrong file size.
FileCheck::FileCheck(Kind kind, std::string name, std::uint64_t file_size, std::size_t limit,
                     std::function<void(std::string_view)> out)
    : state_(kind == Kind::areas
                 ? new State{std::variant<CheckOf<AreaRecord>, CheckOf<NodeRecord>>(
                       std::in_place_index<0>, std::move(name), file_size, limit, std::move(out))}
                 : new State{std::variant<CheckOf<AreaRecord>, CheckOf<NodeRecord>>(
                       std::in_place_index<1>, std::move(name), file_size, limit, std::move(out))}) {}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
FileCheck::~FileCheck() = default;

void FileCheck::records(std::string_view whole_records) {
  std::visit([&](auto& c) { c.records(whole_records); }, state_->check);
}

std::uint64_t FileCheck::finish() {
  return std::visit([](auto& c) { return c.finish(); }, state_->check);
}

}  // namespace kelvaron::dump
