// kelvaron_bases_floor: the cost of the I/O alone of a day's import of
// message bases. It keeps a record of its own of where each base stood (the
// main file's stamp, the sizes of a JAM base's files, a *.MSG folder's
// highest message number) and, on the day, does only what such an import
// cannot do without: one look-up per base to see whether it changed, the new
// bytes of the changed ones read, and as many bytes as the import writes
// written and synced; on as many threads as the import reads bases.
//   kelvaron_bases_floor record LIST RECORD       where the bases stand now
//   kelvaron_bases_floor day LIST RECORD [--write NAME=BYTES]...
// LIST is an area list (NAME Jam|Msg PATH ...); Squish bases are read as
// JAM bases are, by their .sqd and .sqi. The benchmark times `day` beside the
// import, both on the same bases.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/parallel.h"

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "kelvaron_bases_floor: %s\n", what.c_str());
  std::exit(1);
}

enum class Kind : char { jam = 'J', squish = 'S', msg = 'M' };

struct Base {
  Kind kind = Kind::jam;
  std::string path;
  // The record: the main file's stamp and, for JAM and Squish, the sizes of
  // its files (header or frames, text, index), for *.MSG the highest number.
  std::uint64_t stamp = 0;
  std::uint64_t sizes[3] = {0, 0, 0};
};

std::string read_whole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot read " + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) die("cannot read " + path);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die("cannot read " + path);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return bytes;
}

// The bases of an area list, in its order: its third word of each line,
// found in one pass over the bytes.
std::vector<Base> bases_of(std::string_view text) {
  std::vector<Base> out;
  out.reserve(text.size() / 48);
  while (!text.empty()) {
    const std::size_t nl = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(std::min(nl + 1, text.size()));
    std::string_view w[3];
    int n = 0;
    for (std::size_t i = 0; i < line.size() && n < 3;) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      const std::size_t from = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i > from) w[n++] = line.substr(from, i - from);
    }
    if (n < 3 || w[0].starts_with('#')) continue;
    const char k = static_cast<char>(w[1][0] | 0x20);
    out.push_back(Base{k == 'm' ? Kind::msg : k == 's' ? Kind::squish : Kind::jam, std::string(w[2]), 0, {0, 0, 0}});
  }
  return out;
}

std::string file_of(const Base& b, int i) {
  static constexpr const char* kJam[] = {".jhr", ".jdt", ".jdx"};
  static constexpr const char* kSquish[] = {".sqd", ".sqi", ".sql"};
  return b.path + (b.kind == Kind::squish ? kSquish[i] : kJam[i]);
}

std::uint64_t stamp_of(const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_ino) * 1000003u ^ static_cast<std::uint64_t>(st.st_size) * 7919u ^
         static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 1000000000u ^ static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
}

// N of "N.msg", 0 for any other name.
std::uint64_t message_number(const char* name) {
  std::uint64_t n = 0;
  const char* p = name;
  for (; *p >= '0' && *p <= '9'; ++p) n = n * 10 + static_cast<std::uint64_t>(*p - '0');
  return p != name && std::strcmp(p, ".msg") == 0 ? n : 0;
}

// Reads what follows `from` in the file `name` (in `dir`), and its first
// `head` bytes (a base header the tosser wrote again).
std::uint64_t read_after(int dir, const char* name, std::uint64_t from, std::vector<char>& buffer,
                         std::size_t head = 0) {
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uint64_t got = 0;
  if (head != 0 && from != 0) {
    const ssize_t n = ::pread(fd, buffer.data(), std::min(head, buffer.size()), 0);
    if (n > 0) got += static_cast<std::uint64_t>(n);
  }
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(from));
    if (n <= 0) break;
    got += static_cast<std::uint64_t>(n);
    from += static_cast<std::uint64_t>(n);
    if (static_cast<std::size_t>(n) < buffer.size()) break;  // the end of a regular file
  }
  ::close(fd);
  return got;
}

// A *.MSG folder's listing: the highest number, and each file above `above`
// read whole when `buffer` is given.
std::uint64_t list_folder(const std::string& path, std::uint64_t above, std::vector<char>* buffer,
                          std::uint64_t& bytes) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return 0;
  std::uint64_t highest = 0;
  std::vector<std::string> fresh;
  while (const dirent* e = ::readdir(d)) {
    const std::uint64_t n = message_number(e->d_name);
    highest = std::max(highest, n);
    if (buffer != nullptr && n > above) fresh.emplace_back(e->d_name);
  }
  for (const std::string& name : fresh) bytes += read_after(::dirfd(d), name.c_str(), 0, *buffer);
  ::closedir(d);
  return highest;
}

// The record of a base: where it stands now.
void record(Base& b) {
  struct stat st {};
  if (b.kind == Kind::msg) {
    if (::stat(b.path.c_str(), &st) != 0) return;
    b.stamp = stamp_of(st);
    std::uint64_t none = 0;
    b.sizes[0] = list_folder(b.path, 0, nullptr, none);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (::stat(file_of(b, i).c_str(), &st) != 0) continue;
    if (i == 0) b.stamp = stamp_of(st);
    b.sizes[i] = static_cast<std::uint64_t>(st.st_size);
  }
}

// The directory a thread looked a base up in last, kept open: the next
// base there is looked up by its last name alone, as the import does.
struct Folder {
  std::string dir;
  int fd = AT_FDCWD;
  ~Folder() {
    if (fd >= 0) ::close(fd);
  }
  // The directory to look `path` up in, and the name there.
  std::pair<int, const char*> place(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {AT_FDCWD, path.c_str()};
    if (path.compare(0, slash + 1, dir) != 0 || dir.empty()) {
      if (fd >= 0) ::close(fd);
      dir = path.substr(0, slash + 1);
      fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) fd = AT_FDCWD;
    }
    return fd == AT_FDCWD ? std::pair<int, const char*>{AT_FDCWD, path.c_str()}
                          : std::pair<int, const char*>{fd, path.c_str() + slash + 1};
  }
};

// The day: one look-up, and for a changed base its new bytes. Returns the
// bytes read.
std::uint64_t read_day(const Base& b, std::vector<char>& buffer, Folder& folder) {
  struct stat st {};
  const std::string main = b.kind == Kind::msg ? b.path : file_of(b, 0);
  const auto [dir, name] = folder.place(main);
  if (::fstatat(dir, name, &st, 0) != 0 || stamp_of(st) == b.stamp) return 0;
  std::uint64_t bytes = 0;
  if (b.kind == Kind::msg) {
    list_folder(b.path, b.sizes[0], &buffer, bytes);
    return bytes;
  }
  for (int i = 0; i < 3; ++i) {
    const std::string file = file_of(b, i);
    const auto [in, last] = folder.place(file);
    bytes += read_after(in, last, b.sizes[i], buffer, i == 0 ? 1024 : 0);
  }
  return bytes;
}

// Runs work(i) for every base on the import's number of threads, 64 bases
// to a piece taken in turn.
template <class Work>
void on_threads(std::size_t n, const Work& work) {
  constexpr std::size_t kPiece = 64;
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t first; (first = next.fetch_add(kPiece)) < n;) {
      for (std::size_t i = first; i < std::min(n, first + kPiece); ++i) work(i);
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < kelvaron::thread_count(); ++t) threads.emplace_back(run);
  run();
  for (std::thread& t : threads) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::string_view(argv[1]) != "record" && std::string_view(argv[1]) != "day")) {
    std::fprintf(stderr, "usage: kelvaron_bases_floor record LIST RECORD | day LIST RECORD [--write NAME=BYTES]...\n");
    return 2;
  }
  const std::string list = argv[2];
  const std::string record_file = argv[3];
  const std::string list_text = read_whole(list);
  std::vector<Base> bases = bases_of(list_text);
  if (std::string_view(argv[1]) == "record") {
    on_threads(bases.size(), [&bases](std::size_t i) { record(bases[i]); });
    std::string text;
    for (const Base& b : bases) {
      text += static_cast<char>(b.kind);
      for (const std::uint64_t v : {b.stamp, b.sizes[0], b.sizes[1], b.sizes[2]}) text += ' ' + std::to_string(v);
      text += '\n';
    }
    std::FILE* f = std::fopen(record_file.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
      die("cannot write " + record_file);
    }
    return 0;
  }

  const std::string text = read_whole(record_file);
  const char* p = text.data();
  const char* const end = p + text.size();
  for (Base& b : bases) {
    if (p == end || *p != static_cast<char>(b.kind)) die(record_file + " is not the record of " + list);
    ++p;
    for (std::uint64_t* v : {&b.stamp, &b.sizes[0], &b.sizes[1], &b.sizes[2]}) {
      p += p != end && *p == ' ';
      p = std::from_chars(p, end, *v).ptr;
    }
    if (p != end) ++p;  // the newline
  }
  std::atomic<std::uint64_t> read{0};
  on_threads(bases.size(), [&](std::size_t i) {
    thread_local std::vector<char> buffer(256 << 10);
    thread_local Folder folder;
    if (const std::uint64_t n = read_day(bases[i], buffer, folder)) read += n;
  });

  std::vector<char> out(1 << 16);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + (read.load() + i) % 26);
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a != "--write" || i + 1 >= argc) die("unknown option " + a);
    const std::string v = argv[++i];
    const std::size_t eq = v.rfind('=');
    if (eq == std::string::npos) die("--write NAME=BYTES");
    const std::string name = v.substr(0, eq);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("cannot create " + name);
    for (std::uint64_t left = std::stoull(v.substr(eq + 1)); left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size()));
      if (::write(fd, out.data(), n) != static_cast<ssize_t>(n)) die("cannot write " + name);
      left -= n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot write " + name);
  }
  return 0;
}
