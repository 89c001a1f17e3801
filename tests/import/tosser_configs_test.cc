// The tossers' configurations as both imports read them: the statistics
// import (areas and groups, pseudo-areas, addresses) and the bases import
// (areas with their bases, the node's addresses and its links), over one
// table of files each, so that the two readings cannot drift apart.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "import/bases_setup.h"
#include "import/crashmail.h"
#include "import/hpt.h"
#include "platform/failure.h"

namespace kelvaron {
namespace {

// A fresh directory of configuration files; "%D" in a file's text or a
// path stands for it, "@" in what was read.
class ConfigDir {
 public:
  // mkdtemp rewrites the six X's in place, so it needs the writable buffer of a std::string, and
  // the name is final only after the call. The destructor does not run if the constructor throws,
  // and by then there is nothing to remove.
  ConfigDir() {
    // Of its own: the suite's tests run side by side.
    std::string name = testing::TempDir() + "/tosser-configs-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a directory in " + testing::TempDir());
    dir_ = name;
  }
  ~ConfigDir() { std::filesystem::remove_all(dir_); }
  // Writes one file, replacing an earlier one of the same name, and gives its full path. Binary
  // mode keeps the CR LF pairs and end-of-file marks of the cases as they are spelled. The stream
  // is a temporary that closes at the end of its statement, so the file is complete before the
  // path is returned.
  std::string put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << at_dir(text);
    return dir_ + "/" + name;
  }
  std::string at_dir(std::string text) const {
    // The search starts from the front again after a replacement, so the loop relies on the
    // directory's path holding no "%D" itself. Other percent signs stay: the "%2:250/1.0" of an
    // EXPORT line goes through unchanged.
    for (std::size_t at; (at = text.find("%D")) != std::string::npos;) text.replace(at, 2, dir_);
    return text;
  }
  // What `read` gives, or "failure: " and the message with the directory as "@".
  std::string outcome(const std::function<std::string()>& read) const {
    std::string text;
    try {
      // A Failure becomes text like a result, so a case can expect either one in the same string.
      // Exceptions of other types pass through and fail the test.
      text = read();
    } catch (const Failure& f) {
      text = std::string("failure: ") + f.what();
    }
    std::string out;  // the directory's path as "@"
    std::size_t from = 0;
    // `from` moves past each path found, so copied text is not searched twice: "files
    // /tmp/d/config /tmp/d/areas" becomes "files @/config @/areas". The directory's name is new
    // for each object, and without this no expected text could name a file.
    for (std::size_t at; (at = text.find(dir_, from)) != std::string::npos; from = at + dir_.size()) {
      out.append(text, from, at - from).append("@");
    }
    return out.append(text, from, std::string::npos);
  }

 private:
  std::string dir_;
};

// A space goes in only when something is already there, so an empty part at the front leaves no
// trace. Parts are not quoted: the one area WITH SPACE reads like two.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// The slash stands after the tag even when the group is empty, so "NET.NEWS/" is an area without a
// group and a bare "/" one without a name as well.
std::string statistics_view(const FidoConfig& c) {
  std::vector<std::string> areas, files(c.files);
  for (const TosserArea& a : c.areas) areas.push_back(std::string(a.tag) + "/" + std::string(a.group));
  return "areas " + joined(areas) + "; pseudo " + joined({c.pseudo.begin(), c.pseudo.end()}) + "; addresses " +
         joined(c.addresses) + "; files " + joined(files);
}

std::string bases_view(const BaseSetup& s) {
  // Indexed by the number of the area's role, so the order here has to follow the enumeration, and
  // a further role needs its own entry before an area with it is shown.
  const char* const roles[] = {"", " bad", " dupes"};
  std::vector<std::string> areas, own, links;
  for (const BaseArea& a : s.areas) {
    // An area reads tag=kind:path, then "/" and the group if there is one, then the role:
    // "BAD=msg:/m/bad bad". Unlike in the statistics view, a missing group leaves no slash behind.
    areas.push_back(a.tag + "=" + base_kind_name(a.kind) + ":" + a.path + (a.group.empty() ? "" : "/" + a.group) +
                    roles[static_cast<int>(a.role)]);
  }
  // text() gives one spelling: 2:250/17@fidonet and 2:250/17.0 both read 2:250/17 in the expected
  // views, whereas the statistics view keeps the spelling of the file.
  for (const FtnAddress& a : s.own) own.push_back(a.text());
  for (const FtnAddress& a : s.links) links.push_back(a.text());
  return "areas " + joined(areas) + "; own " + joined(own) + "; links " + joined(links) + "; files " + joined(s.files);
}

// Runs both readers over the same files, because they are not equally strict. The statistics
// reading takes an area with an unknown base type, an empty name or an empty path, where the bases
// reading stops and names the file and the line.
TEST(TosserConfigs, FidoconfigAsBothImportsReadIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // "config" is read
    std::string statistics;
    std::string bases;
  };
  // Read in pieces of 256 KiB: 4095 lines of 64 bytes and one of 40, then
  // an area line across the first piece's end.
  std::string across(4095 * 64, '#');
  for (std::size_t at = 63; at < across.size(); at += 64) across[at] = '\n';
  across += std::string(39, '#') + "\nEchoArea SPANNING.AREA /m/span\nEchoArea \"\" /m/x\n";
  // The defaults run on through includes in reading order. In the second case FIRST gets jam and Z
  // from config, MORE names its own, and then the defaults line in areas sets squish without a
  // group, which still holds back in config for LAST. In the third case "EchoAreaDefaults off"
  // drops the group D but keeps jam, so TWO is "jam:/m/two". An option in the place of the path is
  // taken as the path by the bases reading, while its group still counts: "NOPATH=msg:-g/X".
  const std::vector<Case> cases = {
      {"the usual lines, any case, CR LF, tabs, comments",
       {{"config",
         "# a node\r\nAddress 2:250/17@fidonet\r\naddress 2:250/17.1\r\nAKA 2:250/1\r\naka\t2:250/1\r\n"
         "EchoArea FIDO.TEST /m/fidotest -b Jam -g A 2:250/1 # links\r\n"
         "echoarea\tNET.NEWS\t/m/netnews\t-b\tsquish\r\n"
         "EchoArea LOCAL.CHAT passthrough -g L\r\n"
         "BadArea BAD /m/bad -b Msg\r\nDupeArea Dupes /m/dupes\r\nNetmailArea NetMail /m/net -b Squish\r\n"
         "EchoArea \"WITH SPACE\" \"/m/with space\" -g \"Long Group\"\r\nEchoArea\r\n#EchoArea HIDDEN /m/x\r\n"}},
       "areas FIDO.TEST/A NET.NEWS/ LOCAL.CHAT/L WITH SPACE/Long Group; pseudo BAD DUPES NETMAIL; "
       "addresses 2:250/17@fidonet 2:250/17.1; files @/config",
       "areas FIDO.TEST=jam:/m/fidotest/A NET.NEWS=squish:/m/netnews BAD=msg:/m/bad bad Dupes=msg:/m/dupes dupes "
       "WITH SPACE=msg:/m/with space/Long Group; own 2:250/17 2:250/17.1; links 2:250/1; files @/config"},
      {"includes, relative and absolute, with the defaults carried into them",
       {{"config", "Address 2:250/17\nEchoAreaDefaults -b Jam -g Z\ninclude areas\nEchoArea LAST /m/last\n"},
        {"areas", "EchoArea FIRST /m/first\nInclude %D/more\nEchoAreaDefaults -b Squish\n"},
        {"more", "EchoArea MORE /m/more -b msg -g B -g C"}},
       "areas FIRST/Z MORE/C LAST/; pseudo ; addresses 2:250/17; files @/config @/areas @/more",
       "areas FIRST=jam:/m/first/Z MORE=msg:/m/more/C LAST=squish:/m/last; own 2:250/17; links ; "
       "files @/config @/areas @/more"},
      // Each EchoAreaDefaults line gives the group of the areas after it
      // that name none, until the next one.
      {"the default group, right after the keyword, and replaced by a later one",
       {{"config", "EchoAreaDefaults -g D -b Jam\nEchoArea ONE /m/one\nEchoArea OWN /m/own -g O\n"
                   "EchoAreaDefaults off\nEchoArea TWO /m/two\nEchoAreaDefaults -g \"Long Group\"\n"
                   "EchoArea THREE /m/three\nEchoArea PASS passthrough\n"}},
       "areas ONE/D OWN/O TWO/ THREE/Long Group PASS/Long Group; pseudo ; addresses ; files @/config",
       "areas ONE=jam:/m/one/D OWN=jam:/m/own/O TWO=jam:/m/two THREE=jam:/m/three/Long Group; own ; links ; "
       "files @/config"},
      // One group for both: the statistics import needs no path to take it.
      {"a group or a base type where the path should be",
       {{"config", "EchoArea NOPATH -g X\nEchoArea TYPED -b Jam\nEchoArea PASS /m/pass -b passthrough\n"}},
       "areas NOPATH/X TYPED/ PASS/; pseudo ; addresses ; files @/config",
       "areas NOPATH=msg:-g/X TYPED=msg:-b PASS=msg:/m/pass; own ; links ; files @/config"},
      {"pseudo-areas without a path",
       {{"config", "BadArea BAD\nDupeArea DUPES passthrough\nEchoArea ALONE\n"}},
       "areas ALONE/; pseudo BAD DUPES; addresses ; files @/config", "areas ; own ; links ; files @/config"},
      {"an unknown base type, on an area line or another",
       {{"config", "Address 2:250/17\nEchoArea X /m/x -b Hudson -g A\n"}},
       "areas X/A; pseudo ; addresses 2:250/17; files @/config",
       "failure: unknown message base type: @/config: line 2: \"Hudson\""},
      {"an unknown base type on a netmail area",
       {{"config", "NetmailArea NETMAIL /m/net -b Hudson\n"}},
       "areas ; pseudo NETMAIL; addresses ; files @/config",
       "failure: unknown message base type: @/config: line 1: \"Hudson\""},
      {"an unknown default base type",
       {{"config", "EchoAreaDefaults -b Hudson\n"}},
       "areas ; pseudo ; addresses ; files @/config",
       "failure: unknown message base type: @/config: line 1: \"Hudson\""},
      {"an area without a name, in an included file",
       {{"config", "include areas\n"}, {"areas", "\n\nEchoArea \"\" /m/x\n"}},
       "areas /; pseudo ; addresses ; files @/config @/areas",
       "failure: cannot read fidoconfig: @/areas: line 3: an area without a name or a base path"},
      {"an area without a base path",
       {{"config", "EchoArea NAMED \"\" -g A\n"}},
       "areas NAMED/A; pseudo ; addresses ; files @/config",
       "failure: cannot read fidoconfig: @/config: line 1: an area without a name or a base path"},
      {"addresses that cannot be read, and the same twice",
       {{"config", "Address 2:250\nAddress 2:250/17\nAddress 2:250/17.0\nAKA 2:250/1.0@fidonet\n"}},
       "areas ; pseudo ; addresses 2:250 2:250/17 2:250/17.0; files @/config",
       "areas ; own 2:250/17; links 2:250/1; files @/config"},
      {"an include that is not there",
       {{"config", "EchoArea A /m/a\ninclude missing\n"}},
       "failure: cannot read fidoconfig: @/missing: No such file or directory",
       "failure: cannot read fidoconfig: @/missing: No such file or directory"},
      {"a line across the pieces the file is read in", {{"config", across}},
       "areas SPANNING.AREA/ /; pseudo ; addresses ; files @/config",
       "failure: cannot read fidoconfig: @/config: line 4098: an area without a name or a base path"},
      {"no file", {},
       "failure: cannot read fidoconfig: @/config: No such file or directory",
       "failure: cannot read fidoconfig: @/config: No such file or directory"},
      {"includes in a circle", {{"config", "include config\n"}},
       "failure: cannot read fidoconfig: @/config: includes nest more than 16 deep",
       "failure: cannot read fidoconfig: @/config: includes nest more than 16 deep"},
  };
  for (const Case& c : cases) {
    // A directory for each case, so that an "areas" file of one case cannot answer the include of
    // another.
    const ConfigDir dir;
    for (const auto& [name, text] : c.files) dir.put(name, text);
    // Formed here and not taken from put(), since the case "no file" writes nothing and still
    // needs a path to read.
    const std::string path = dir.at_dir("%D/config");
    EXPECT_EQ(dir.outcome([&] { return statistics_view(read_fidoconfig(path)); }), c.statistics) << c.what;
    EXPECT_EQ(dir.outcome([&] { return bases_view(read_base_setup(SetupSource::fidoconfig, path)); }), c.bases)
        << c.what;
  }
}

TEST(TosserConfigs, FidoconfigDigestIsOfTheFilesAsRead) {
  // The digest kept in the import's state: of the files read (paths and
  // contents) and the group letters; the same from the files as they are.
  const ConfigDir dir;
  dir.put("areas", "EchoArea A /m/a -g A\n");
  const std::string path = dir.put("config", "include areas\r\nAddress 2:250/17\r\n");
  const GroupLetters groups = {{"A", 'A'}};
  const FidoConfig config = read_fidoconfig(path);
  const std::string digest = fidoconfig_digest(config, groups);
  // The overload that takes paths must agree with the one that takes the configuration already
  // read, as long as the files have not changed.
  EXPECT_EQ(fidoconfig_digest(config.files, groups), digest);
  EXPECT_EQ(digest.substr(0, 2), "2-");
  EXPECT_NE(fidoconfig_digest(config, {{"A", 'B'}}), digest);
  // The new text has the same length and the list of paths stays the same, so only the contents of
  // the included file can tell the two digests apart.
  dir.put("areas", "EchoArea A /m/a -g B\n");
  EXPECT_NE(fidoconfig_digest(config.files, groups), digest);
}

TEST(TosserConfigs, CrashmailPrefsAsBothImportsReadThem) {
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    std::string statistics;
    std::string bases;
  };
  const auto statistics_of = [](const CrashmailConfig& c) {
    return "netmail " + joined({c.netmail.begin(), c.netmail.end()}) + "; areas " + joined(c.areas) + "; akas " +
           joined(c.akas);
  };
  // A GROUP line belongs to the area before it, and the last one wins: ONE gets B, not A. GROUP C
  // after the NETMAIL line does not reach back to ONE. In the long line, "AREA " and 250 spaces
  // fill 255 bytes, so the name starts at byte 256 and still has to be read. Areas without a
  // usable base stay in the statistics view and drop out of the bases view. An empty name is left
  // out by the statistics reading and is a failure for the bases reading.
  const std::vector<Case> cases = {
      {"the usual lines, any case, CR LF, tabs, comments",
       "; a node\r\nSYSOP \"Lab Sysop\"\r\nAKA 2:250/17.0\r\naka\t2:250/17.1\r\nNODE 2:250/1.0 \"\" \"\"\r\n"
       "DEFAULTGROUP A\r\nNETMAIL \"NetMail\" 2:250/17.0 MSG \"/m/netmail\"\r\nGROUP N\r\n"
       "AREA \"BAD\" 2:250/17.0 MSG \"/m/bad\"\r\narea FIDO.TEST 2:250/17.0 jam /m/fidotest\r\nEXPORT %2:250/1.0\r\n"
       "group A\r\nAREA \"WITH SPACE\"\t2:250/17.0\tMSG\t\"/m/with space\"\r\nGROUP L\r\n;AREA HIDDEN 2:250/17.0 MSG /m/x\r\n",
       "netmail NETMAIL; areas BAD FIDO.TEST WITH SPACE; akas 2:250/17.0 2:250/17.1",
       "areas BAD=msg:/m/bad bad FIDO.TEST=jam:/m/fidotest/A WITH SPACE=msg:/m/with space/L; own 2:250/17 2:250/17.1; "
       "links 2:250/1; files @/prefs"},
      {"areas without a base: passthrough, Squish, no path",
       "AREA PASS 2:250/17.0 PASSTHROUGH\nGROUP P\nAREA SQ 2:250/17.0 SQUISH /m/sq\nGROUP S\n"
       "AREA EMPTY 2:250/17.0 JAM \"\"\nAREA SHORT 2:250/17.0\nAREA\nNETMAIL\nAKA\nNODE\n",
       "netmail ; areas PASS SQ EMPTY SHORT; akas ", "areas ; own ; links ; files @/prefs"},
      {"a group after a netmail area, and a second group",
       "AREA ONE 2:250/17.0 MSG /m/one\nGROUP A\nGROUP B\nNETMAIL NET 2:250/17.0 MSG /m/net\nGROUP C\n",
       "netmail NET; areas ONE; akas ", "areas ONE=msg:/m/one/B; own ; links ; files @/prefs"},
      {"a keyword in quotes, a line past 255 bytes",
       "\"AKA\" 2:250/17\nAREA " + std::string(250, ' ') + "LONG.AREA 2:250/17.0 JAM /m/long\n",
       "netmail ; areas LONG.AREA; akas 2:250/17", "areas LONG.AREA=jam:/m/long; own 2:250/17; links ; files @/prefs"},
      {"a DOS end-of-file mark ends the file, with or without a line end before it",
       "AKA 2:250/17\nAREA ONE 2:250/17.0 MSG /m/one\x1a", "netmail ; areas ONE; akas 2:250/17",
       "areas ONE=msg:/m/one; own 2:250/17; links ; files @/prefs"},
      {"nothing after the end-of-file mark is read", "AKA 2:250/17\r\n\x1a\r\nAREA TWO 2:250/17.0 MSG /m/two\r\n",
       "netmail ; areas ; akas 2:250/17", "areas ; own 2:250/17; links ; files @/prefs"},
      {"an area without a name", "AKA 2:250/17\nAREA \"\" 2:250/17.0 JAM /m/x\n", "netmail ; areas ; akas 2:250/17",
       "failure: cannot read CrashMail configuration: @/prefs: line 2: an area without a name"},
      {"addresses that cannot be read, and the same twice",
       "AKA 2:250\nAKA 2:250/17\nAKA 2:250/17.0@fidonet\nNODE 2:250/1\nNODE 2:250/1.0\n",
       "netmail ; areas ; akas 2:250 2:250/17 2:250/17.0@fidonet",
       "areas ; own 2:250/17; links 2:250/1; files @/prefs"},
      {"no file", std::nullopt, "failure: cannot read CrashMail configuration: @/prefs: No such file or directory",
       "failure: cannot read CrashMail configuration: @/prefs: No such file or directory"},
  };
  for (const Case& c : cases) {
    const ConfigDir dir;
    // Without a text just the path is formed, which lets both readers meet a file that does not
    // exist; an empty text would give them an empty file.
    const std::string path = c.text ? dir.put("prefs", *c.text) : dir.at_dir("%D/prefs");
    EXPECT_EQ(dir.outcome([&] { return statistics_of(read_crashmail_config(path)); }), c.statistics) << c.what;
    EXPECT_EQ(dir.outcome([&] { return bases_view(read_base_setup(SetupSource::crashmail, path)); }), c.bases)
        << c.what;
  }
}

}  // namespace
}  // namespace kelvaron
