// load_area_groups reads the area file in pieces; whatever the file's length,
// it must load the table that the whole-file reading gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "reports/groups.h"
#include "reports/report_fixture.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// Records whose names and masks vary, including names of 50 bytes, names
// ended by spaces and repeated names.
std::string area_file(std::size_t records) {
  std::string bytes(54, 'H');
  for (std::size_t n = 0; n < records; ++n) {
    std::string rec(1024, '\x5a');
    std::string name = "AREA." + std::to_string(n % 700);
    if (n % 13 == 0) name = std::string(50, static_cast<char>('A' + n % 26));
    else if (n % 7 == 0) name += "   ";
    rec.replace(0, name.size(), name);
    if (name.size() < 51) rec[name.size()] = '\0';
    const auto mask = static_cast<std::uint32_t>(n * 2654435761u);
    for (int i = 0; i < 4; ++i) rec[231 + static_cast<std::size_t>(i)] = static_cast<char>((mask >> (8 * i)) & 0xff);
    bytes += rec;
  }
  return bytes;
}

TEST(GroupTableFromFile, SameTableAsFromTheWholeFileAtEveryLength) {
  const std::string full = area_file(600);  // more than two pieces of the reader
  const fs::path path = fs::temp_directory_path() / ("kelvaron-areas-" + std::to_string(::getpid()));
  testing_support::ReportInputs s;
  s.area_file = path.string();
  // Lengths around record ends and around the reader's piece boundary.
  for (const std::size_t len : {std::size_t{0}, std::size_t{54}, std::size_t{54 + 234}, std::size_t{54 + 235},
                                std::size_t{54 + 1024 * 256 - 1}, std::size_t{54 + 1024 * 256 + 235},
                                std::size_t{1024 * 256 + 100}, std::size_t{1024 * 256 * 2 + 17}, full.size() - 1,
                                full.size()}) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(full.data(), static_cast<std::streamsize>(len));
    }
    GroupTable want;
    load_group_table(want, std::string_view(full).substr(0, len));
    load_area_groups(s.groups, s.area_file);
    ASSERT_EQ(s.groups.size(), want.size()) << "length " << len;
    const std::vector<AreaFileRecord> got_entries = s.groups.entries();
    const std::vector<AreaFileRecord> want_entries = want.entries();
    for (std::size_t i = 0; i < want_entries.size(); ++i) {
      EXPECT_EQ(got_entries[i].name, want_entries[i].name) << "length " << len << ", entry " << i;
      EXPECT_EQ(got_entries[i].letter, want_entries[i].letter) << "length " << len << ", entry " << i;
    }
    for (const std::string& name : std::vector<std::string>{"AREA.1", "AREA.699", "AREA.7", std::string(50, 'A'), "NONE"}) {
      EXPECT_EQ(group_letter(s.groups, name), group_letter(want, name)) << "length " << len << ", " << name;
    }
  }
  fs::remove(path);
}

// A large area file is read in parts on several threads: the table is the
// one of the whole file whatever the threads, the file's length (a last
// record cut after the bytes wanted or before them) or where the parts end.
TEST(GroupTableFromFile, LargeFileReadInPartsGivesTheSameTable) {
  const std::string full = area_file(16384 + 37);
  const fs::path path = fs::temp_directory_path() / ("kelvaron-areas-parts-" + std::to_string(::getpid()));
  testing_support::ReportInputs s;
  s.area_file = path.string();
  const std::optional<std::string> setting =
      ::getenv("KELVARON_THREADS") ? std::optional<std::string>(::getenv("KELVARON_THREADS")) : std::nullopt;
  struct Case {
    const char* threads;
    std::size_t length;
  };
  constexpr std::size_t kHeader = 54;
  const Case cases[] = {
      {"4", full.size()},
      {"4", full.size() - 1},                   // the last record cut after its mask
      {"4", full.size() - 1024 + 234},          // ... and inside it: one record fewer
      {"2", kHeader + 16384 * 1024},            // the fewest whole records read in parts
      {"3", kHeader + 16383 * 1024 + 235},      // as many, the last one cut just after its mask
      {"3", kHeader + 16383 * 1024 + 234},      // one record fewer: read in one piece
      {"8", full.size()},
      {"1", full.size()},
  };
  for (const Case& c : cases) {
    ::setenv("KELVARON_THREADS", c.threads, 1);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(full.data(), static_cast<std::streamsize>(c.length));
    }
    GroupTable want;
    load_group_table(want, std::string_view(full).substr(0, c.length));
    load_area_groups(s.groups, s.area_file);
    ASSERT_EQ(s.groups.size(), want.size()) << "length " << c.length << ", " << c.threads << " threads";
    const std::vector<AreaFileRecord> got_entries = s.groups.entries();
    const std::vector<AreaFileRecord> want_entries = want.entries();
    for (std::size_t i = 0; i < want_entries.size(); ++i) {
      ASSERT_EQ(got_entries[i].name, want_entries[i].name) << "length " << c.length << ", entry " << i;
      ASSERT_EQ(got_entries[i].letter, want_entries[i].letter) << "length " << c.length << ", entry " << i;
    }
    for (const std::string& name : std::vector<std::string>{"AREA.1", "AREA.699", std::string(50, 'A'), "NONE"}) {
      EXPECT_EQ(group_letter(s.groups, name), group_letter(want, name)) << "length " << c.length << ", " << name;
    }
  }
  if (setting) {
    ::setenv("KELVARON_THREADS", setting->c_str(), 1);
  } else {
    ::unsetenv("KELVARON_THREADS");
  }
  fs::remove(path);
}

// The check that an area file can be read takes a large one in parts on
// several threads, and tells a file it cannot read as for a small one.
TEST(GroupTableFromFile, LargeFileCheckedInParts) {
  const fs::path dir = fs::temp_directory_path() / ("kelvaron-areas-check-" + std::to_string(::getpid()));
  fs::create_directories(dir / "a-directory");
  const std::string large = (dir / "areas.dat").string();
  {
    const std::string bytes = area_file(16384 + 3);
    std::ofstream out(large, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::optional<std::string> setting =
      ::getenv("KELVARON_THREADS") ? std::optional<std::string>(::getenv("KELVARON_THREADS")) : std::nullopt;
  std::vector<std::string> messages[2];  // with one thread, with four
  for (const int k : {0, 1}) {
    const char* threads = k == 0 ? "1" : "4";
    ::setenv("KELVARON_THREADS", threads, 1);
    EXPECT_NO_THROW(check_area_file(large)) << threads << " threads";
    for (const fs::path& bad : {dir / "none.dat", dir / "a-directory"}) {
      try {
        check_area_file(bad.string());
        ADD_FAILURE() << bad << " passed the check on " << threads << " threads";
      } catch (const Failure& f) {
        messages[k].push_back(f.what());
      }
    }
  }
  EXPECT_EQ(messages[1], messages[0]);
  ASSERT_EQ(messages[0].size(), 2u);
  EXPECT_NE(messages[0][0].find("cannot read area file"), std::string::npos) << messages[0][0];
  if (setting) {
    ::setenv("KELVARON_THREADS", setting->c_str(), 1);
  } else {
    ::unsetenv("KELVARON_THREADS");
  }
  fs::remove_all(dir);
}

TEST(GroupTableFromFile, LettersOfAllAreasAtOnceAreThoseOfOneByOne) {
  const std::string file = area_file(900);
  GroupTable tab;
  load_group_table(tab, file);
  AreaStatsFile confs;
  // Names in the table (first entries win over repeats), names with trailing
  // spaces, in another case, absent, empty, and the same name twice.
  const std::vector<std::string> names = {"AREA.1", "AREA.699", "AREA.7", "AREA.7", "area.1", "AREA.1  ",
                                          std::string(50, 'A'), "NONE", "", "AREA.700", "AREA.13"};
  for (const std::string& n : names) {
    AreaRecord r;
    r.name.set(n);
    confs.append(r);
  }
  for (int i = 0; i < 700; ++i) {
    AreaRecord r;
    r.name.set("AREA." + std::to_string((i * 37) % 800));
    confs.append(r);
  }
  const std::vector<char> all = area_group_letters(tab, confs);
  ASSERT_EQ(all.size(), confs.size());
  for (std::size_t i = 0; i < confs.size(); ++i) {
    EXPECT_EQ(all[i], group_letter(tab, confs[i].name.view())) << confs[i].name.get();
  }
  GroupTable empty;
  EXPECT_EQ(area_group_letters(empty, confs), std::vector<char>(confs.size(), '?'));
}

}  // namespace
}  // namespace kelvaron
