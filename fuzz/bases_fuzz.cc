// The readers of message bases. The first byte picks the kind (JAM, Squish,
// *.MSG, or a stored position); the second a batch limit. The rest holds
// the base's files: JAM two 16-bit lengths, then the .jhr, the .jdt and the
// .jdx; Squish the .sqd; *.MSG files, each a number byte, a 16-bit length
// and the bytes. A base that reads at all reads the same in batches, and
// once more from where it stopped gives nothing new.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "bases/base_reader.h"
#include "fuzz_check.h"
#include "platform/failure.h"

namespace {

using namespace kelvaron;

// A folder of its own for one input, removed after it.
class Scratch {
 public:
  // Shared memory is preferred where it exists, which spares the disk on each input. mkdtemp
  // replaces the X's in place, so it needs a writable string, and path_ is taken from it only
  // afterwards.
  Scratch() {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                           : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "kelvaron-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr);
    path_ = tmpl;
  }
  // The error_code form keeps a failed removal from throwing out of the destructor.
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a reader opens it. Truncation lets a repeated name replace the earlier file.
void write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Low byte first: 34 12 (hex) gives 0x1234. With fewer than two bytes left it gives 0 and leaves a
// lone byte in the view.
std::size_t take16(std::string_view& b) {
  if (b.size() < 2) return 0;
  const std::size_t n =
      static_cast<unsigned char>(b[0]) | static_cast<std::size_t>(static_cast<unsigned char>(b[1])) << 8;
  b.remove_prefix(2);
  return n;
}

// substr cuts n down to what is left, so the prefix removed is the size of the piece and not n,
// which could run past the end.
std::string_view take(std::string_view& b, std::size_t n) {
  const std::string_view out = b.substr(0, n);
  b.remove_prefix(out.size());
  return out;
}

// Two absent times are equal; an absent one never equals a present one.
bool same(const BaseMessage& a, const BaseMessage& b) {
  const auto same_time = [](const std::optional<BaseTime>& x, const std::optional<BaseTime>& y) {
    if (!x || !y) return !x && !y;
    return x->year == y->year && x->month == y->month && x->day == y->day && x->hour == y->hour &&
           x->minute == y->minute && x->second == y->second;
  };
  return a.number == b.number && a.from == b.from && a.to == b.to && a.subject == b.subject &&
         a.origin_address == b.origin_address && a.destination_address == b.destination_address &&
         same_time(a.written, b.written) && same_time(a.arrived, b.arrived) && a.kludges == b.kludges &&
         a.text == b.text && a.deleted == b.deleted;
}

// A line that starts with \x01 belongs among the kludges, so finding one in the text means the
// body was split wrongly.
void check_text(const BaseMessage& m) {
  for (std::size_t at = 0; at < m.text.size(); ++at) {
    const bool line_start = at == 0 || m.text[at - 1] == '\r' || m.text[at - 1] == '\n';
    FUZZ_CHECK(!line_start || m.text[at] != '\x01');
  }
}

// The first read sets the reference, and the later ones must agree with it.
void read_checked(BaseKind kind, const std::string& path, std::size_t limit) {
  ReadOptions all;
  // The folder belongs to this input alone, so there is no other holder of a lock to wait for.
  all.lock_wait = std::chrono::milliseconds(0);
  BaseBatch whole;
  try {
    whole = read_base(kind, path, std::nullopt, all);
  } catch (const Failure&) {
    // Refusing the base is a valid result, but only here: the later reads stand outside the try,
    // so a Failure from them stops the fuzzer.
    return;
  }
  FUZZ_CHECK(!whole.more && !whole.restarted);
  for (const BaseMessage& m : whole.messages) check_text(m);
  // In batches: the same messages, the same end.
  ReadOptions some = all;
  some.batch_limit = limit;
  std::optional<BasePosition> at;
  std::size_t i = 0;
  for (int rounds = 0;; ++rounds) {
    // Ends a loop whose position does not advance. Three messages with a limit of 1 may take
    // rounds 0 to 3, the last of them empty.
    FUZZ_CHECK(rounds <= static_cast<int>(whole.messages.size()));
    const BaseBatch b = read_base(kind, path, at, some);
    FUZZ_CHECK(!b.restarted);
    for (const BaseMessage& m : b.messages) {
      // The bound is tested first, since a batch could give more messages than the whole read did.
      FUZZ_CHECK(i < whole.messages.size() && same(m, whole.messages[i]));
      ++i;
    }
    at = b.position;
    if (!b.more) break;
  }
  FUZZ_CHECK(i == whole.messages.size());
  // The loop body runs at least once, so the position is set here even for an empty base.
  FUZZ_CHECK(*at == whole.position);
  const BaseBatch again = read_base(kind, path, whole.position, all);
  FUZZ_CHECK(again.messages.empty() && !again.restarted);
  FUZZ_CHECK(decode_position(encode_position(whole.position), "p") == whole.position);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The limit is 1 to 3, never 0: a byte of 7 gives 2.
  const std::size_t limit = 1 + data[1] % 3;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] % 4 == 3) {
    try {
      const BasePosition p = decode_position(rest, "p");
      // Only a text whose fourth byte is 3 must come back byte for byte; any other accepted text
      // need only give the same position once rewritten.
      if (rest[3] == 3) FUZZ_CHECK(encode_position(p) == rest);
      FUZZ_CHECK(decode_position(encode_position(p), "p") == p);
    } catch (const Failure&) {
    }
    return 0;
  }
  // Made after the branch for positions, which needs no files.
  const Scratch dir;
  const std::string base = dir.path() + "/area";
  switch (data[0] % 4) {
    case 0: {
      // Both lengths come before any contents, and each call moves rest. Lengths 10 and 5 with 12
      // bytes left give a .jhr of 10, a .jdt of 2 and an empty .jdx.
      const std::size_t header = take16(rest);
      const std::size_t text = take16(rest);
      write(base + ".jhr", take(rest, header));
      write(base + ".jdt", take(rest, text));
      write(base + ".jdx", rest);
      read_checked(BaseKind::jam, base, limit);
      break;
    }
    case 1:
      write(base + ".sqd", rest);
      read_checked(BaseKind::squish, base, limit);
      break;
    default:
      std::filesystem::create_directory(base);
      // Each round removes at least the number byte, so the loop ends even when the length is cut
      // off.
      while (!rest.empty()) {
        // Numbers run from 1 to 16, so files often collide and the later one wins; bytes 0 and 16
        // both give 1.
        const int number = 1 + static_cast<unsigned char>(rest[0]) % 16;
        rest.remove_prefix(1);
        const std::size_t length = take16(rest);
        write(base + "/" + std::to_string(number) + ".msg", take(rest, length));
      }
      read_checked(BaseKind::msg, base, limit);
  }
  return 0;
}
