#include "import/bases_state.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "import/bases_rules.h"
#include "platform/huge_pages.h"
#include "platform/content_hash.h"
#include "platform/failure.h"
#include "platform/parallel.h"
#include "platform/percent_words.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

constexpr std::string_view kMagic = "KELVARON-BASES-STATE 2\n";
// Version 1: its check sum, the area file's digest and the message keys made
// by the earlier content hash, and no KEYS lines. Still read.
constexpr std::string_view kMagicEarlierHash = "KELVARON-BASES-STATE 1\n";
// A key or area file digest of the earlier hash carried over from a state of
// version 1.
constexpr std::string_view kEarlierKey = "old-";

// A word of the state: bytes other than visible ASCII written as %XX, an
// empty text as a lone "%".
std::string escaped(std::string_view s) {
  if (s.empty()) return "%";
  std::string out;
  append_percent_escaped(out, s);
  return out;
}

std::optional<std::string> unescaped(std::string_view s) {
  if (s == "%") return std::string();
  return percent_unescaped(s);
}

std::optional<std::uint64_t> number(std::string_view s, int base = 10) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The words of `line` into `out`, which keeps its memory from line to line.
void split(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  while (!line.empty()) {
    const std::size_t end = line.find(' ');
    out.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end + 1);
  }
}

void append_number(std::string& out, std::uint64_t value) {
  char text[20];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  out.append(text, end);
}

void append_escaped(std::string& out, std::string_view s) {
  if (s.empty()) {
    out += '%';
  } else {
    append_percent_escaped(out, s);
  }
}

// A base's BASE line and its KEYS lines.
void base_lines(std::string& out, const BaseState& b) {
  out += "BASE ";
  out += base_kind_name(b.kind);
  out += ' ';
  append_escaped(out, b.path);
  out += ' ';
  append_number(out, b.mark.position);
  out += ' ';
  append_escaped(out, b.mark.identity);
  out += ' ';
  if (b.last.key_hash == DigestHash::legacy) out += kEarlierKey;
  append_hex64(out, b.last.key);
  out += ' ';
  append_number(out, b.last.arrived);
  out += ' ';
  append_number(out, b.last.written);
  out += '\n';
  for (const CountedKeys& k : b.recent) {
    out += "KEYS ";
    append_number(out, static_cast<std::uint64_t>(k.day));
    out += ' ';
    append_number(out, k.oldest);
    for (const std::uint64_t one : k.keys) {
      out += ' ';
      append_hex64(out, one);
    }
    out += '\n';
  }
}

// Bases written as one piece of the state.
constexpr std::size_t kBasesPerPiece = 4096;

// A text after its length and a colon, as a message key takes it.
void put_text(std::string& out, std::string_view s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

}  // namespace

void append_base_lines(std::string& out, const BaseState& base) { base_lines(out, base); }

std::string bases_state_head(const BasesState& state) {
  std::string out(kMagic);
  out += "SOURCE " + escaped(state.source) + "\n";
  out += "AREAS " +
         escaped((state.areas_hash == DigestHash::xxh3 ? std::string() : std::string(kEarlierKey)) + state.areas) + "\n";
  return out;
}

std::string bases_state_end(std::string_view head, std::string_view lines) {
  ContentHasher sum;
  sum.update(head);
  sum.update(lines);
  std::string out = "END ";
  append_hex64(out, sum.finish().hash);
  out += '\n';
  return out;
}

std::string encode_bases_state(const BasesState& state) {
  std::string out = bases_state_head(state);
  // A hub's state is 20 MB: its bases' lines are written on the cores, some
  // bases to a piece, and joined in their order.
  const std::size_t bases = state.bases.size();
  const std::size_t pieces = (bases + kBasesPerPiece - 1) / kBasesPerPiece;
  PieceBuffers buffers;
  make_in_parallel(
      pieces, buffers,
      [&state, bases](std::size_t p, std::string& piece) {
        piece.clear();
        const std::size_t first = p * kBasesPerPiece;
        const std::size_t last = std::min(first + kBasesPerPiece, bases);
        for (std::size_t i = first; i < last; ++i) base_lines(piece, state.bases[i]);
      },
      [&out, pieces](std::size_t p, std::string& piece) {
        // The whole reserved once, guessed from the first piece: a hub's
        // state grown by doubling would be copied over and over.
        if (p == 0) {
          // Huge pages for what the pieces will likely fill, not the margin.
          out.reserve(out.size() + (piece.size() + piece.size() / 8) * pieces + 64);
          advise_huge_pages(out.data() + out.size(), piece.size() * pieces);
        }
        out += piece;
      });
  out += bases_state_end(out, {});
  return out;
}

namespace {

// Bytes of the state decoded as one piece on the cores: a hub's 20 MB make
// a few dozen.
constexpr std::size_t kBytesPerPiece = std::size_t{512} << 10;

// A SOURCE or AREAS line after the first piece: the state was not written
// by this program as it writes it, and is decoded from its start on one
// thread, where such lines have their meaning in the order they come.
struct HeaderLineLater {};

// The lines of one piece of a state, decoded.
struct DecodedPiece {
  std::vector<BaseState> bases;
  std::string source;
  bool have_source = false;
  std::optional<std::string> areas;  // the last AREAS line's
  bool earlier_areas_hash = false;   // an AREAS line held a digest of the earlier hash
};

// Decodes the lines of `rest` into `out`; `first` for the piece the state
// begins with, the only one where SOURCE and AREAS lines are expected.
void decode_lines(std::string_view rest, bool current, bool first, const std::string& name, DecodedPiece& out) {
  const auto damaged = [&name](const std::string& why) { return Failure("damaged import state", name, why); };
  const DigestHash made_by = current ? DigestHash::xxh3 : DigestHash::legacy;
  std::vector<std::string_view> w;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    split(rest.substr(0, nl), w);
    rest.remove_prefix(nl + 1);
    if (!w.empty() && !first && (w[0] == "SOURCE" || w[0] == "AREAS")) throw HeaderLineLater{};
    if (w.size() == 2 && w[0] == "SOURCE" && !out.have_source) {
      const std::optional<std::string> s = unescaped(w[1]);
      if (!s) throw damaged("its SOURCE line is wrong");
      out.source = *s;
      out.have_source = true;
      continue;
    }
    if (w.size() == 2 && w[0] == "AREAS") {
      std::optional<std::string> s = unescaped(w[1]);
      if (!s) throw damaged("its AREAS line is wrong");
      if (current && s->starts_with(kEarlierKey)) {
        s->erase(0, kEarlierKey.size());
        out.earlier_areas_hash = true;
      }
      out.areas = std::move(*s);
      continue;
    }
    if (current && w.size() >= 3 && w[0] == "KEYS") {
      const std::optional<std::uint64_t> day = number(w[1]);
      const std::optional<std::uint64_t> oldest = number(w[2]);
      if (out.bases.empty() || !day || *day > 99991231 || !oldest) throw damaged("a KEYS line of it is wrong");
      CountedKeys k{static_cast<int>(*day), *oldest, {}};
      k.keys.reserve(w.size() - 3);
      for (std::size_t i = 3; i < w.size(); ++i) {
        const std::optional<std::uint64_t> key = w[i].size() == 16 ? number(w[i], 16) : std::nullopt;
        if (!key) throw damaged("a KEYS line of it is wrong");
        k.keys.push_back(*key);
      }
      out.bases.back().recent.push_back(std::move(k));
      continue;
    }
    if (w.size() != 8 || w[0] != "BASE") throw damaged("a line of it is neither SOURCE, AREAS, BASE nor KEYS");
    BaseState& b = out.bases.emplace_back();
    std::string_view key_word = w[5];
    DigestHash key_hash = made_by;
    if (current && key_word.starts_with(kEarlierKey)) {
      key_word.remove_prefix(kEarlierKey.size());
      key_hash = DigestHash::legacy;
    }
    const std::optional<BaseKind> kind = base_kind_named(w[1]);
    std::optional<std::string> path = unescaped(w[2]);
    const std::optional<std::uint64_t> position = number(w[3]);
    std::optional<std::string> identity = unescaped(w[4]);
    const std::optional<std::uint64_t> key = number(key_word, 16);
    const std::optional<std::uint64_t> arrived = number(w[6]);
    const std::optional<std::uint64_t> written = number(w[7]);
    if (!kind || !path || !position || !identity || !key || !arrived || !written) {
      throw damaged("a BASE line of it is wrong");
    }
    b.kind = *kind;
    b.path = std::move(*path);
    b.mark = BaseMark{*position, std::move(*identity)};
    b.last = LastCounted{*key, *arrived, *written, key_hash};
  }
}

// Where the pieces of `body` begin: the first at 0, each other at the start
// of a BASE line (so that its KEYS lines go with it).
std::vector<std::size_t> piece_starts(std::string_view body) {
  std::vector<std::size_t> starts{0};
  for (std::size_t at = kBytesPerPiece; at < body.size();) {
    const std::size_t line = body.find("\nBASE ", at);
    if (line == std::string_view::npos) break;
    starts.push_back(line + 1);
    at = line + 1 + kBytesPerPiece;
  }
  return starts;
}

}  // namespace

BasesState decode_bases_state(std::string_view text, const std::string& name) {
  const auto damaged = [&name](const std::string& why) { return Failure("damaged import state", name, why); };
  const bool current = text.starts_with(kMagic);
  if (!current && !text.starts_with(kMagicEarlierHash)) {
    throw damaged("it does not begin with \"" + std::string(kMagic.substr(0, 22)) + "\"");
  }
  const std::size_t end_at = text.rfind("END ");
  if (end_at == std::string_view::npos || end_at == 0 || text[end_at - 1] != '\n' || !text.ends_with("\n") ||
      text.size() - end_at != 4 + 16 + 1) {
    throw damaged("it is cut short");
  }
  const std::optional<std::uint64_t> sum = number(text.substr(end_at + 4, 16), 16);
  const std::string_view body = text.substr(0, end_at);
  const std::uint64_t expected = current ? ContentIdentity::of(body).hash : LegacyContentHasher::of(body).hash;
  if (!sum || *sum != expected) throw damaged("its check sum does not match");
  const std::string_view lines = text.substr(kMagic.size(), end_at - kMagic.size());
  BasesState state;
  state.areas_hash = current ? DigestHash::xxh3 : DigestHash::legacy;
  bool have_source = false;
  const auto take = [&state, &have_source](DecodedPiece& piece, bool first) {
    if (first) {
      state.source = std::move(piece.source);
      have_source = piece.have_source;
      if (piece.areas) state.areas = std::move(*piece.areas);
      if (piece.earlier_areas_hash) state.areas_hash = DigestHash::legacy;
    }
    std::move(piece.bases.begin(), piece.bases.end(), std::back_inserter(state.bases));
  };
  // A hub's state is decoded on the cores, some bases to a piece, joined in
  // their order; the first failure in the file's order is the one said.
  const std::vector<std::size_t> starts = piece_starts(lines);
  try {
    std::vector<DecodedPiece> buffers;
    make_in_parallel<DecodedPiece>(
        starts.size(), buffers,
        [&](std::size_t p, DecodedPiece& piece) {
          piece = DecodedPiece{};
          const std::size_t from = starts[p];
          const std::size_t to = p + 1 < starts.size() ? starts[p + 1] : lines.size();
          piece.bases.reserve((to - from) / 150 + 1);
          decode_lines(lines.substr(from, to - from), current, p == 0, name, piece);
        },
        [&](std::size_t p, DecodedPiece& piece) {
          if (p == 0) {
            // Huge pages for what the pieces will likely fill, not the margin.
            state.bases.reserve(starts.size() * (piece.bases.size() + piece.bases.size() / 4 + 1));
            advise_huge_pages(state.bases.data(), starts.size() * piece.bases.size() * sizeof(BaseState));
          }
          take(piece, p == 0);
        });
  } catch (const HeaderLineLater&) {
    state = BasesState{};
    state.areas_hash = current ? DigestHash::xxh3 : DigestHash::legacy;
    DecodedPiece whole;
    decode_lines(lines, current, true, name, whole);
    take(whole, true);
  }
  if (!have_source) throw damaged("it has no SOURCE line");
  return state;
}

std::uint64_t stamp_of(const std::optional<BaseTime>& t) {
  if (!t || t->year <= 0) return 0;
  return ((((static_cast<std::uint64_t>(t->year) * 100 + static_cast<std::uint64_t>(t->month)) * 100 +
            static_cast<std::uint64_t>(t->day)) * 100 + static_cast<std::uint64_t>(t->hour)) * 100 +
          static_cast<std::uint64_t>(t->minute)) * 100 + static_cast<std::uint64_t>(t->second);
}

std::uint64_t message_key(const BaseMessage& m, DigestHash hash) {
  std::string h;  // hashed whole: the same as in pieces
  // Bases keep the date written in 2-second steps or to the second: the
  // minute is what they all keep alike.
  const std::uint64_t written = stamp_of(m.written) / 100;
  put_text(h, std::to_string(written));
  if (const std::optional<std::string_view> id = kludge_value(m, "MSGID")) {
    put_text(h, "MSGID");
    put_text(h, *id);
  } else {
    put_text(h, m.from);
    put_text(h, m.to);
    put_text(h, m.subject);
  }
  const std::uint64_t key = hash == DigestHash::xxh3 ? ContentIdentity::of(h).hash : LegacyContentHasher::of(h).hash;
  return key == 0 ? 1 : key;
}

}  // namespace kelvaron
