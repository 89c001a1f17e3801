// A base that a tosser writes while it is read: with the tosser's lock
// every read is consistent; without it a read is consistent or refused,
// never a message half there or a number skipped. A *.MSG folder that a
// tool renumbers while it is read: every read is the folder as it stood at
// one moment, or refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bases/sample_bases.h"
#include "platform/failure.h"
#include "platform/little_endian.h"

namespace kelvaron {
namespace {

using namespace sample_bases;

constexpr std::size_t kHeader = 76;

// The messages of a sample base as records to append again: header with
// its subfields, and text.
struct Record {
  std::string header;
  std::string text;
};

std::vector<Record> records_of(const std::string& path) {
  const std::string jhr = read_bytes(path + ".jhr");
  const std::string jdt = read_bytes(path + ".jdt");
  const std::string jdx = read_bytes(path + ".jdx");
  std::vector<Record> out;
  for (std::size_t i = 0; i + 8 <= jdx.size(); i += 8) {
    const std::size_t at = le32_at(jdx, i + 4);
    const std::size_t length = kHeader + le32_at(jhr, at + 8);
    out.push_back({jhr.substr(at, length), jdt.substr(le32_at(jhr, at + 60), le32_at(jhr, at + 64))});
  }
  return out;
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
  std::string le;
  append_le32(le, v);
  b.replace(at, 4, le);
}

void append(int fd, const std::string& bytes) {
  ::lseek(fd, 0, SEEK_END);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void lock(int fd, short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_len = 1;
  ::fcntl(fd, F_SETLKW, &l);
}

// Appends `count` messages as a tosser does (text, header, index entry,
// then the base header), in a process of its own.
pid_t start_tosser(const std::string& path, const std::vector<Record>& records, int count, bool locking) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int jhr = ::open((path + ".jhr").c_str(), O_RDWR);
  const int jdt = ::open((path + ".jdt").c_str(), O_RDWR);
  const int jdx = ::open((path + ".jdx").c_str(), O_RDWR);
  for (int n = 1; n <= count; ++n) {
    if (locking) lock(jhr, F_WRLCK);
    const Record& r = records[static_cast<std::size_t>(n - 1) % records.size()];
    std::string header = r.header;
    put32(header, 48, static_cast<std::uint32_t>(n));
    put32(header, 60, static_cast<std::uint32_t>(::lseek(jdt, 0, SEEK_END)));
    append(jdt, r.text);
    std::string entry(4, '\0');
    append_le32(entry, static_cast<std::uint32_t>(::lseek(jhr, 0, SEEK_END)));
    append(jhr, header);
    append(jdx, entry);
    std::string counts;
    append_le32(counts, static_cast<std::uint32_t>(n));  // ModCounter
    append_le32(counts, static_cast<std::uint32_t>(n));  // ActiveMsgs
    ::pwrite(jhr, counts.data(), counts.size(), 8);
    if (locking) lock(jhr, F_UNLCK);
    ::usleep(100);
  }
  ::_exit(0);
}

void read_while_tossed(bool locking) {
  const std::vector<Record> records = records_of(base_path("hpt-jam", 2, "fidotest"));
  TempDir dir;
  const std::string path = dir.path() + "/area";
  std::string base = read_bytes(base_path("hpt-jam", 2, "fidotest") + ".jhr").substr(0, 1024);
  put32(base, 8, 0);
  put32(base, 12, 0);
  write_bytes(path + ".jhr", base);
  write_bytes(path + ".jdt", "");
  write_bytes(path + ".jdx", "");
  constexpr int kCount = 400;
  const pid_t tosser = start_tosser(path, records, kCount, locking);
  std::optional<BasePosition> at;
  std::uint64_t next = 1;
  int refused = 0;
  BaseFolder folder;
  ReadOptions options;
  options.lock_wait = std::chrono::milliseconds(5000);
  options.folder = &folder;
  for (bool done = false; !done;) {
    done = ::waitpid(tosser, nullptr, WNOHANG) == tosser;
    try {
      const BaseBatch b = read_base(BaseKind::jam, path, at, options);
      ASSERT_FALSE(b.restarted);
      for (const BaseMessage& m : b.messages) {
        ASSERT_EQ(m.number, next);
        const Record& r = records[(next - 1) % records.size()];
        ASSERT_EQ(m.text.size(), r.text.size()) << "message " << next;
        ++next;
      }
      at = b.position;
    } catch (const Failure& f) {
      ASSERT_FALSE(locking) << f.what();
      ASSERT_NE(std::string(f.what()).find("JAM base changed while it was read"), std::string::npos) << f.what();
      ++refused;
    }
  }
  EXPECT_EQ(read_base(BaseKind::jam, path, at, options).messages.size(), kCount + 1 - next);
  if (locking) {
    EXPECT_EQ(refused, 0);
  }
}

TEST(BaseWrittenWhileRead, WithTheTossersLockEveryReadIsConsistent) { read_while_tossed(true); }

TEST(BaseWrittenWhileRead, WithoutItAReadIsConsistentOrRefused) { read_while_tossed(false); }

// Writes `count` message files numbered from 1 into `dir`, each in three
// pieces a few milliseconds apart (header, most of the text, its last line),
// as a tosser that takes no lock and writes slowly, in a process of its own.
pid_t start_slow_msg_tosser(const std::string& dir, const std::vector<std::string>& files, int count) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (int n = 1; n <= count; ++n) {
    const std::string& bytes = files[static_cast<std::size_t>(n - 1) % files.size()];
    const int fd = ::open((dir + "/" + std::to_string(n) + ".msg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::size_t cut = bytes.size() - 20;
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, 190}, {190, cut}, {cut, bytes.size()}}) {
      if (::write(fd, bytes.data() + from, to - from) != static_cast<ssize_t>(to - from)) ::_exit(1);
      ::usleep(3000);
    }
    ::close(fd);
  }
  ::_exit(0);
}

// The subject of the `id`th message put in a renumbered folder.
std::string subject_of(int id) { return "Message " + std::to_string(id); }

// Renumbers the *.MSG folder `dir` of `count` messages `steps` times, as a
// renumbering tool after a purge does: the lowest message removed, then
// each one after it moved down by one number, in a process of its own.
pid_t start_renumbering(const std::string& dir, int count, int steps) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (int step = 0; step < steps; ++step) {
    ::unlink((dir + "/1.msg").c_str());
    for (int n = 2; n <= count - step; ++n) {
      ::rename((dir + "/" + std::to_string(n) + ".msg").c_str(), (dir + "/" + std::to_string(n - 1) + ".msg").c_str());
    }
    ::usleep(200);
  }
  ::_exit(0);
}

TEST(BaseWrittenWhileRead, AMessageFileStillBeingWrittenIsNeverReadHalfThere) {
  std::vector<std::string> files;
  for (const char* name : {"1.msg", "3.msg", "4.msg", "5.msg"}) {
    files.push_back(read_bytes(base_path("hpt-msg", 2, "fidotest") + "/" + name));
  }
  TempDir dir;
  const std::string path = dir.path() + "/area";
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  constexpr int kCount = 60;
  const pid_t tosser = start_slow_msg_tosser(path, files, kCount);
  std::vector<BaseMessage> seen;
  std::optional<BasePosition> at;
  BaseFolder folder;
  ReadOptions options;
  options.folder = &folder;
  for (bool done = false; !done;) {
    done = ::waitpid(tosser, nullptr, WNOHANG) == tosser;
    try {
      BaseBatch b = read_base(BaseKind::msg, path, at, options);
      ASSERT_FALSE(b.restarted);
      for (BaseMessage& m : b.messages) seen.push_back(std::move(m));
      at = b.position;
    } catch (const Failure& f) {
      ASSERT_NE(std::string(f.what()).find("*.MSG base changed while it was read"), std::string::npos) << f.what();
    }
  }
  BaseBatch rest = read_base(BaseKind::msg, path, at, options);
  for (BaseMessage& m : rest.messages) seen.push_back(std::move(m));
  const BaseBatch whole = read_all(BaseKind::msg, path);
  ASSERT_EQ(whole.messages.size(), static_cast<std::size_t>(kCount));
  ASSERT_EQ(seen.size(), whole.messages.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].number, whole.messages[i].number);
    EXPECT_EQ(seen[i].kludges, whole.messages[i].kludges) << "message " << seen[i].number;
    EXPECT_EQ(seen[i].text, whole.messages[i].text) << "message " << seen[i].number;
  }
}

TEST(BaseWrittenWhileRead, ARenumberedMsgFolderIsReadAsItStoodOrRefused) {
  // hpt's first message of FIDO.TEST, its subject made to tell each copy.
  const std::string sample = read_bytes(base_path("hpt-msg", 2, "fidotest") + "/1.msg");
  TempDir dir;
  const std::string folder = dir.path() + "/area";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  constexpr int kCount = 300;
  constexpr int kSteps = 200;
  for (int id = 1; id <= kCount; ++id) {
    std::string bytes = sample;
    const std::string subject = subject_of(id);
    bytes.replace(72, 72, subject + std::string(72 - subject.size(), '\0'));
    write_bytes(folder + "/" + std::to_string(id) + ".msg", bytes);
  }
  const pid_t tool = start_renumbering(folder, kCount, kSteps);
  int read = 0;
  int refused = 0;
  for (bool done = false; !done;) {
    done = ::waitpid(tool, nullptr, WNOHANG) == tool;
    try {
      const BaseBatch b = read_base(BaseKind::msg, folder, std::nullopt);
      ASSERT_FALSE(b.messages.empty());
      // At any moment the folder holds every message from the lowest kept
      // on, in their order, each under its number before or after the move
      // (one number is free while a message moves down).
      const int lowest = std::stoi(b.messages.front().subject.substr(8));
      for (std::size_t i = 0; i < b.messages.size(); ++i) {
        if (i > 0) {
          ASSERT_GT(b.messages[i].number, b.messages[i - 1].number) << "read " << read;
        }
        ASSERT_EQ(b.messages[i].subject, subject_of(lowest + static_cast<int>(i))) << "read " << read;
      }
      ASSERT_EQ(lowest + static_cast<int>(b.messages.size()) - 1, kCount) << "read " << read;
      ++read;
    } catch (const Failure& f) {
      ASSERT_NE(std::string(f.what()).find("*.MSG base changed while it was read"), std::string::npos) << f.what();
      ++refused;
    }
  }
  const BaseBatch last = read_base(BaseKind::msg, folder, std::nullopt);
  ASSERT_EQ(last.messages.size(), std::size_t{kCount - kSteps});
  EXPECT_EQ(last.messages.front().subject, subject_of(kSteps + 1));
  EXPECT_GT(read + refused, 1);
}

}  // namespace
}  // namespace kelvaron
