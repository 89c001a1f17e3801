// The import of message bases: which area, link, duplicates and sent a
// message gives, the day's figures over bases read through a reader that
// hands over crafted messages, the bases' state and the configurations.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "bases/base_reader.h"
#include "import/bases_content.h"
#include "import/bases_count.h"
#include "import/bases_reading.h"
#include "import/bases_rules.h"
#include "import/bases_setup.h"
#include "import/bases_state.h"
#include "platform/content_hash.h"
#include "platform/failure.h"
#include "platform/text.h"
#include "platform/threads_setting.h"

namespace kelvaron {
namespace {

FtnAddress address(const char* text) { return *parse_ftn_address(text); }

// Node 2:250/17 with links 2:250/1, 2:250/2, its point 2:250/17.1 and a
// link in another zone, as the sample node (and one more).
NodeAddresses sample_node() {
  return NodeAddresses{{address("2:250/17")},
                       {address("2:250/1"), address("2:250/2"), address("2:250/17.1"), address("1:123/4")},
                       {}};
}

BaseMessage message(std::vector<std::string> kludges, std::string text = "Hello\r--- Ed 1.0\r * Origin: x (2:5020/100)\r") {
  BaseMessage m;
  m.from = "Anna Berg";
  m.to = "All";
  m.subject = "Christmas test";
  m.written = BaseTime{2026, 12, 23, 18, 2, 10};
  m.kludges = std::move(kludges);
  m.text = std::move(text);
  return m;
}

const BaseArea kEcho{"FIDO.TEST", BaseKind::jam, "/b/fidotest", "A", BaseRole::echo};
const BaseArea kBad{"BAD", BaseKind::jam, "/b/bad", "", BaseRole::bad};
const BaseArea kDupes{"DUPES", BaseKind::jam, "/b/dupes", "", BaseRole::dupes};

std::optional<std::string> configured(std::string_view tag) {
  if (tag == "FIDO.TEST" || tag == "fido.test") return std::string("FIDO.TEST");
  return std::nullopt;
}

TEST(BaseMessageRules, AreaLinkSentAndDuplicates) {
  struct Case {
    const char* name;
    BaseArea base;
    BaseMessage m;
    MessageVerdict want;
  };
  BaseMessage deleted = message({"PATH: 250/1"});
  deleted.deleted = true;
  const std::vector<Case> cases = {
      {"forwarded by hpt: the node added itself, SEEN-BY has the links passed on to", kEcho,
       message({"MSGID: 2:5020/100 676a1001", "SEEN-BY: 250/1 2 17 5020/100 200", "PATH: 5020/100 250/1 17"}),
       {MessageCount::received, "FIDO.TEST", "2:250/1", {"2:250/2"}}},
      {"kept as received (only the sending link subscribed)", kEcho,
       message({"SEEN-BY: 250/2 3", "PATH: 250/3 2"}), {MessageCount::received, "FIDO.TEST", "2:250/2", {}}},
      {"CrashMail: no SEEN-BY, sent not known", kEcho, message({"PATH: 250/4 2 17"}),
       {MessageCount::received, "FIDO.TEST", "2:250/2", {}}},
      {"PATH over two lines", kEcho, message({"PATH: 5020/100 250/1", "PATH: 17"}),
       {MessageCount::received, "FIDO.TEST", "2:250/1", {}}},
      {"a link of another zone, completed from the links", kEcho, message({"PATH: 123/4 250/17"}),
       {MessageCount::received, "FIDO.TEST", "1:123/4", {}}},
      {"a link not configured gets the node's zone", kEcho, message({"PATH: 250/9 17"}),
       {MessageCount::received, "FIDO.TEST", "2:250/9", {}}},
      {"a point of the node, by its MSGID", kEcho, message({"MSGID: 2:250/17.1 676a3e58", "PATH: 250/17"}),
       {MessageCount::received, "FIDO.TEST", "2:250/17.1", {}}},
      {"a point of the node, by its Origin line", kEcho,
       message({"PATH: 250/17"}, "Hi\r--- Hd\r * Origin: Lisa's point (2:250/17.1@fidonet)\r"),
       {MessageCount::received, "FIDO.TEST", "2:250/17.1", {}}},
      {"written on the node: sent to the links of its SEEN-BY", kEcho,
       message({"MSGID: 2:250/17 1234abcd", "SEEN-BY: 250/1 2 17"}),
       {MessageCount::written_here, "FIDO.TEST", "", {"2:250/1", "2:250/2"}}},
      {"no PATH, origin elsewhere: the link is not known", kEcho, message({"MSGID: 2:5020/100 1"}),
       {MessageCount::received, "FIDO.TEST", "", {}}},
      {"deleted", kEcho, deleted, {}},
      {"hpt's dupe area, AREA kludge", kDupes, message({"AREA:fido.test", "PATH: 5020/100 250/3 2"}),
       {MessageCount::duplicate, "FIDO.TEST", "2:250/2", {}}},
      {"hpt's dupe area in *.MSG: AREA as the first text line", kDupes,
       message({"PATH: 5020/100 250/3 2"}, "AREA:FIDO.TEST\rHello\r"),
       {MessageCount::duplicate, "FIDO.TEST", "2:250/2", {}}},
      {"a duplicate of an area not configured keeps its name", kDupes, message({"AREA:OTHER.ECHO", "PATH: 250/2"}),
       {MessageCount::duplicate, "OTHER.ECHO", "2:250/2", {}}},
      {"CrashMail's BAD: a duplicate", kBad,
       message({"PATH: 5020/100 250/3 2 17"},
               "AREA:FIDO.TEST\rPKTORIG:2:250/2.0\rPKTDEST:2:250/17.0\rERROR:Duplicate message\rHello\r"),
       {MessageCount::duplicate, "FIDO.TEST", "2:250/2", {}}},
      {"CrashMail's BAD: a duplicate without PATH comes from PKTORIG", kBad,
       message({}, "AREA:FIDO.TEST\rPKTORIG:2:250/2.0\rPKTDEST:2:250/17.0\rERROR:Duplicate message\rHello\r"),
       {MessageCount::duplicate, "FIDO.TEST", "2:250/2", {}}},
      {"CrashMail's BAD: an unknown area counts for nothing", kBad,
       message({"PATH: 5020/100 250/1"},
               "AREA:ALT.UNKNOWN\rPKTORIG:2:250/1.0\rERROR:Unknown area (auto-added but not confirmed)\r"),
       {}},
      {"hpt's BAD counts for nothing", kBad,
       message({"AREA:ALT.UNKNOWN", "PATH: 5020/100 250/1"}, "FROM: 2:250/1\rREASON: No reason\rAREANAME: ALT.UNKNOWN\r\r"),
       {}},
  };
  NodeAddresses indexed = sample_node();
  index_links(indexed);
  for (const Case& c : cases) {
    EXPECT_EQ(judge_message(c.m, c.base, sample_node(), configured), c.want) << c.name;
    EXPECT_EQ(judge_message(c.m, c.base, indexed, configured), c.want) << c.name << " (links indexed)";
  }
  // One net/node linked in two zones: the link is the one configured first,
  // and a message is sent to both, the one it came from left out.
  NodeAddresses two_zones = sample_node();
  two_zones.links.push_back(address("3:250/2"));
  const std::vector<Case> zones = {
      {"from the first of two", kEcho, message({"SEEN-BY: 250/1 2", "PATH: 250/2 17"}),
       {MessageCount::received, "FIDO.TEST", "2:250/2", {"2:250/1", "3:250/2"}}},
      {"to both", kEcho, message({"SEEN-BY: 250/1 2", "PATH: 250/1 17"}),
       {MessageCount::received, "FIDO.TEST", "2:250/1", {"2:250/2", "3:250/2"}}},
  };
  for (const bool index : {false, true}) {
    if (index) index_links(two_zones);
    for (const Case& c : zones) {
      EXPECT_EQ(judge_message(c.m, c.base, two_zones, configured), c.want) << c.name << (index ? " (links indexed)" : "");
    }
  }
}

TEST(BaseMessageRules, PathEntriesExpand) {
  const std::vector<FtnAddress> e = two_d_entries({"5020/100 250/1 17", "2:250/3 4.1 junk 9@x"});
  std::vector<std::string> text;
  for (const FtnAddress& a : e) text.push_back(std::to_string(a.net) + "/" + std::to_string(a.node));
  EXPECT_EQ(text, (std::vector<std::string>{"5020/100", "250/1", "250/17", "250/3", "250/4", "250/9"}));
}

TEST(BaseMessageContent, PosterSubjectSoftwareAndBytes) {
  BaseMessage m = message({"MSGID: 2:250/4 676a1e9f", "PID: GoldED 3.00.Beta5+", "CHRS: LATIN-1 2"},
                          "Hej\r AB> quoted one\r> two\rplain > not\r--- GoldED 3.00.Beta5+\r * Origin: (2:250/4)\r");
  m.from = "S\xF8ren Holm";
  m.written = BaseTime{2026, 12, 24, 2, 30, 55};
  const PostedMessage p = posted_message(m, "FIDO.TEST");
  EXPECT_EQ(p.poster, "S\xC3\xB8ren Holm");
  EXPECT_EQ(p.address, "2:250/4");
  EXPECT_EQ(p.software, "GoldED 3.00.Beta5+");
  EXPECT_EQ(p.text_bytes, 4u + 16u + 6u + 12u);
  EXPECT_EQ(p.quoted_bytes, 16u + 6u);
  EXPECT_EQ(p.written_day, 20261224);
  EXPECT_EQ(p.written_hour, 2);
  EXPECT_EQ(p.written_weekday, 4);  // a Thursday

  struct Tear {
    const char* line;
    const char* software;
  };
  for (const Tear& t : std::vector<Tear>{{"--- Blue Wave/DOS v2.30", "Blue Wave/DOS v2.30"},
                                         {"--- Msged/LNX 6.3 2023-01-01", "Msged/LNX 6.3"},
                                         {"--- CrashWrite II/Linux 1.7", "CrashWrite II/Linux 1.7"},
                                         {"--- Hotdoged", "Hotdoged"},
                                         {"---", ""}}) {
    const BaseMessage tm = message({}, std::string("Hi\r") + t.line + "\r * Origin: x (2:250/5)\r");
    EXPECT_EQ(posted_message(tm, "A").software, t.software) << t.line;
  }
  // Lines end at CR, LF or CR LF, the last one maybe at none.
  struct Lines {
    const char* text;
    std::uint32_t text_bytes, quoted_bytes;
  };
  for (const Lines& l : std::vector<Lines>{{"a\nB> q\n--- x\n", 7, 5},
                                           {"a\r\nB> q\r\n * Origin: y\r\n", 9, 6},
                                           {"a\rB> q\n> r\r\nend", 15, 10},
                                           {"a\n\rb", 4, 0},
                                           {"> only", 6, 6},
                                           {"", 0, 0}}) {
    const PostedMessage lp = posted_message(message({}, l.text), "A");
    EXPECT_EQ(lp.text_bytes, l.text_bytes) << l.text;
    EXPECT_EQ(lp.quoted_bytes, l.quoted_bytes) << l.text;
  }
  // No kludge: UTF-8 stays, other bytes are CP437; no date, no hour.
  BaseMessage plain = message({});
  plain.from = "G\x81nter";
  plain.written.reset();
  EXPECT_EQ(posted_message(plain, "A").poster, "G\xC3\xBCnter");
  EXPECT_EQ(posted_message(plain, "A").written_day, 0);
  EXPECT_EQ(posted_message(plain, "A").address, "2:5020/100");
}

// The message's own tearline and Origin line are its last ones: a text
// forwarded with its tearline and Origin, or "---" as a separator, is text.
TEST(BaseMessageContent, TheLastTearlineAndOriginCloseTheText) {
  struct Case {
    const char* what;
    std::string text;
    std::string body;  // what counts as text
    std::string software;
    std::uint32_t quoted;
  };
  const std::vector<Case> cases = {
      {"the usual end", "Hi\r--- Ed 1.0\r * Origin: x (2:250/5)\rSEEN-BY: 250/1 17\r", "Hi\r", "Ed 1.0", 0},
      {"a forwarded message",
       "Fwd:\r AB> q\r--- Old 1.0\r * Origin: old (1:1/1)\rOk\r--- New 2.0\r * Origin: new (2:250/5)\r",
       "Fwd:\r AB> q\r--- Old 1.0\r * Origin: old (1:1/1)\rOk\r", "New 2.0", 7},
      {"a separator line", "One\r---\rTwo\r--- Ed 1.0\r * Origin: x (2:250/5)\r", "One\r---\rTwo\r", "Ed 1.0", 0},
      {"a separator and no tearline", "One\r--- a\rTwo\r * Origin: x (2:250/5)\r", "One\r--- a\rTwo\r", "", 0},
      {"an Origin and no tearline", "Hi\r\n * Origin: x (2:250/5)\r\n", "Hi\r\n", "", 0},
      {"a blank line between tearline and Origin", "Hi\r--- Ed 1.0\r\r * Origin: x (2:250/5)\r", "Hi\r", "Ed 1.0", 0},
      {"a tearline and no Origin", "One\r---\rTwo\r--- Ed 1.0\rSEEN-BY: 250/1\r", "One\r---\rTwo\r", "Ed 1.0", 0},
      {"neither", "One\r--- x\rTwo\r", "One\r--- x\rTwo\r", "", 0},
  };
  for (const Case& c : cases) {
    const PostedMessage p = posted_message(message({}, c.text), "A");
    EXPECT_EQ(p.text_bytes, c.body.size()) << c.what;
    EXPECT_EQ(p.software, c.software) << c.what;
    EXPECT_EQ(p.quoted_bytes, c.quoted) << c.what;
  }
}

// Names and subjects always come out as UTF-8: a byte that is no part of a
// well-formed sequence, in text that says it is UTF-8 or looks like it,
// becomes U+FFFD.
TEST(BaseMessageContent, TextThatSaysUtf8IsMadeWellFormed) {
  const std::string kBad = "\xEF\xBF\xBD";
  const struct {
    const char* chrs;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"UTF-8 4", "S\xC3\xB8ren", "S\xC3\xB8ren"},
      {"UTF-8 4", "a\xFB\x8B\x8B\x8B\x8Bz", "a" + kBad + kBad + kBad + kBad + kBad + "z"},  // an old five-byte form
      {"UTF-8 4", "\xC0\xAF", kBad + kBad},                                                  // overlong
      {"UTF-8 4", "\xED\xA0\x80", kBad + kBad + kBad},                                      // a surrogate
      {"UTF-8 4", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},                          // above U+10FFFF
      {"UTF-8 4", "end\xE2\x82", "end" + kBad + kBad},                                       // cut short
      {"", "\xF0\x9F\x8E\x84", "\xF0\x9F\x8E\x84"},                                            // no kludge: UTF-8 stays
      {"", "\xED\xA0\x80", "\xCF\x86\xC3\xA1\xC3\x87"},                                       // not UTF-8: CP437
      {"LATIN-1 2", "\xF8", "\xC3\xB8"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(c.bytes, c.chrs), c.utf8) << c.chrs << " " << c.bytes;
}

// A reader over bases held in memory: per path its messages, and a
// "generation" that changes when a base is packed.
struct FakeBases {
  std::map<std::string, std::vector<BaseMessage>> messages;
  std::map<std::string, int> generation;
  BaseReader reader() {
    return [this](const BaseArea& base, const std::optional<BaseMark>& since, const MessageSink& sink,
                    BaseFolder&) {
      static const std::vector<BaseMessage> none;
      const auto held = messages.find(base.path);
      const std::vector<BaseMessage>& all = held == messages.end() ? none : held->second;
      const auto g = generation.find(base.path);
      const std::string identity = "g" + std::to_string(g == generation.end() ? 0 : g->second);
      const bool same = since && since->identity == identity && since->position <= all.size();
      for (std::size_t i = same ? since->position : 0; i < all.size(); ++i) sink(all[i]);
      return BasePass{BaseMark{all.size(), identity}, !same};
    };
  }
};

BaseMessage numbered(int n, const char* path_kludge, int arrived_day) {
  BaseMessage m = message({"MSGID: 2:5020/100 " + std::to_string(n), path_kludge});
  m.arrived = BaseTime{2026, 12, arrived_day, 5, 0, 0};
  return m;
}

BaseSetup sample_setup() {
  BaseSetup s;
  s.areas = {kEcho, BaseArea{"NET.NEWS", BaseKind::msg, "/b/netnews", "A", BaseRole::echo}, kDupes};
  return s;
}

std::string figures_text(const DayFigures& f) {
  std::string out;
  for (const DayArea& a : f.areas) out += a.name + " " + std::to_string(a.msgs) + "/" + std::to_string(a.dupes) + "; ";
  for (const DayNode& n : f.nodes) {
    out += n.address + " " + std::to_string(n.received) + "/" + std::to_string(n.dupes) + "/" + std::to_string(n.sent) + "; ";
  }
  return out;
}

TEST(BasesCount, OnlyWhatIsNewIsCounted) {
  FakeBases bases;
  bases.messages["/b/fidotest"] = {numbered(1, "PATH: 250/1 17", 24), numbered(2, "PATH: 250/2 17", 24)};
  const BaseReader reader = bases.reader();
  // A first import records where the bases stand (NET.NEWS is not
  // configured yet).
  BaseSetup without_news = sample_setup();
  without_news.areas.erase(without_news.areas.begin() + 1);
  BasesCount first = count_bases(without_news, sample_node(), std::nullopt, reader, {});
  EXPECT_TRUE(first.day.empty());
  ASSERT_EQ(first.state.bases.size(), 2u);
  EXPECT_EQ(first.state.bases[0].mark.position, 2u);
  // Unless it counts them all.
  BasesCount all = count_bases(sample_setup(), sample_node(), std::nullopt, reader, {true, 0});
  EXPECT_EQ(figures_text(all.day.figures), "FIDO.TEST 2/0; 2:250/1 1/0/0; 2:250/2 1/0/0; ");
  EXPECT_EQ(all.day.posted.size(), 2u);

  // The next day: two new messages, a dupe in the dupe area, a new base.
  bases.messages["/b/fidotest"].push_back(numbered(3, "PATH: 250/1 17", 25));
  // An area added (or added again): of its base only what arrived after
  // the last import counts.
  bases.messages["/b/netnews"] = {numbered(9, "PATH: 250/2 17", 20), numbered(4, "PATH: 250/2 17", 25)};
  BaseMessage dupe = numbered(1, "PATH: 250/3 2", 25);
  dupe.kludges.push_back("AREA:FIDO.TEST");
  bases.messages["/b/dupes"] = {dupe};
  BasesCount next = count_bases(sample_setup(), sample_node(), first.state, reader, {});
  EXPECT_EQ(figures_text(next.day.figures),
            "FIDO.TEST 1/1; NET.NEWS 1/0; 2:250/1 1/0/0; 2:250/2 1/1/0; ");
  EXPECT_EQ(next.day.posted.size(), 2u);
  // Nothing new: nothing counted.
  EXPECT_TRUE(count_bases(sample_setup(), sample_node(), next.state, reader, {}).day.empty());
}

// The state as the earlier version left it: its message keys made by the
// earlier hash, no keys of the last days.
BasesState as_earlier_version(BasesState state, const std::map<std::string, BaseMessage>& last_of) {
  for (BaseState& b : state.bases) {
    b.recent.clear();
    if (const auto it = last_of.find(b.path); it != last_of.end()) {
      b.last.key = message_key(it->second, DigestHash::legacy);
      b.last.key_hash = DigestHash::legacy;
    }
  }
  return state;
}

TEST(BasesCount, PackedBaseCountsOnlyWhatWasNotCounted) {
  struct Case {
    const char* name;
    std::vector<int> after_pack;  // message numbers in the packed base (1-3 were counted)
    bool drop_arrival;            // the base keeps no arrival (dates written then)
    bool new_dated_before;        // messages 4 and up are dated before 1-3
    int want;
  };
  for (const Case& c : std::vector<Case>{{"the last counted is still there", {2, 3, 4, 5}, false, false, 2},
                                         {"the last counted is there, the new dated before it", {2, 3, 4, 5}, true, true, 2},
                                         {"the last counted was purged: by arrival", {1, 4, 5}, false, false, 2},
                                         {"purged, no arrival: by date written", {1, 4}, true, false, 1},
                                         {"nothing new", {1, 2, 3}, false, false, 0}}) {
    for (const bool earlier_version : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (earlier_version ? ", a state of the earlier version" : ""));
      FakeBases bases;
      const auto make = [&](int n) {
        const int day = c.new_dated_before && n > 3 ? 10 + n : 20 + n;
        BaseMessage m = numbered(n, "PATH: 250/1 17", day);
        m.written = BaseTime{2026, 12, day, 1, 0, 0};
        if (c.drop_arrival) m.arrived.reset();
        return m;
      };
      for (int n : {1, 2, 3}) bases.messages["/b/fidotest"].push_back(make(n));
      const BaseReader reader = bases.reader();
      BasesCount first = count_bases(sample_setup(), sample_node(), std::nullopt, reader, {});
      if (earlier_version) first.state = as_earlier_version(first.state, {{"/b/fidotest", make(3)}});
      // A day with nothing new carries the last key over unread.
      const BasesCount quiet = count_bases(sample_setup(), sample_node(), first.state, reader, {false, 0, 20261224});
      EXPECT_TRUE(quiet.day.empty());
      bases.messages["/b/fidotest"].clear();
      for (int n : c.after_pack) bases.messages["/b/fidotest"].push_back(make(n));
      bases.generation["/b/fidotest"] = 1;
      const BasesCount next = count_bases(sample_setup(), sample_node(), quiet.state, reader, {});
      EXPECT_EQ(next.day.messages, static_cast<std::size_t>(c.want));
    }
  }
}

// A base put back from an older copy (a backup restored) after the import
// read further, then the tosser adds to it: only what it adds counts, found
// by the keys the state keeps of the last days' messages, whatever dates the
// base keeps (CrashMail's *.MSG keeps no arrival; messages tossed within a
// minute have the same dates).
TEST(BasesCount, ABasePutBackFromAnOlderCopyCountsOnlyWhatIsNew) {
  struct Case {
    const char* name;
    bool arrival;      // the base keeps when each message arrived
    bool same_dates;   // every message has the same dates
    int copy_day;      // the day of the import after which the copy was made
    int second_written;  // the day the messages of the second import were written
  };
  for (const Case& c : std::vector<Case>{{"by arrival", true, false, 24, 25},
                                         {"no arrival", false, false, 24, 25},
                                         {"no arrival, all at one moment", false, true, 24, 25},
                                         {"no arrival, the second day's written long before", false, false, 24, 10},
                                         {"arrival, a copy older than the keys kept", true, false, 18, 25},
                                         {"no arrival, a copy older than the keys kept", false, false, 18, 25}}) {
    SCOPED_TRACE(c.name);
    FakeBases bases;
    const auto make = [&](int n, int day, int written) {
      BaseMessage m = numbered(n, "PATH: 250/1 17", c.same_dates ? 20 : day);
      m.written = BaseTime{2026, 12, c.same_dates ? 20 : written, 1, 0, 0};
      if (!c.arrival) m.arrived.reset();
      return m;
    };
    std::vector<BaseMessage>& base = bases.messages["/b/fidotest"];
    const BaseReader reader = bases.reader();
    base = {make(1, c.copy_day, c.copy_day), make(2, c.copy_day, c.copy_day)};
    const BasesCount first = count_bases(sample_setup(), sample_node(), std::nullopt, reader, {true, 0, 20261200 + c.copy_day});
    EXPECT_EQ(first.day.messages, 2u);
    const std::vector<BaseMessage> copy = base;
    for (const int n : {3, 4, 5}) base.push_back(make(n, 25, c.second_written));
    const BasesCount second = count_bases(sample_setup(), sample_node(), first.state, reader, {false, 0, 20261225});
    EXPECT_EQ(second.day.messages, 3u);
    base = copy;
    base.push_back(make(6, 26, 26));
    bases.generation["/b/fidotest"] = 1;
    const BasesCount third = count_bases(sample_setup(), sample_node(), second.state, reader, {false, 0, 20261226});
    EXPECT_EQ(third.day.messages, 1u);
    EXPECT_EQ(figures_text(third.day.figures), "FIDO.TEST 1/0; 2:250/1 1/0/0; ");
    // The keys of the days before the last two are not kept.
    for (const CountedKeys& k : third.state.bases[0].recent) EXPECT_GE(k.day, 20261224);
  }
}

// An older copy of a base put back, then the newer one again (a backup
// restored by mistake, then undone): the newer copy is the older one grown,
// read on from the older one's end, and its messages there were counted
// before the older copy came back; their keys are still kept. In the
// duplicates' area a message of a key counted before comes again by right.
TEST(BasesCount, ANewerCopyPutBackAgainCountsNothingTwice) {
  FakeBases bases;
  std::vector<BaseMessage>& base = bases.messages["/b/fidotest"];
  const BaseReader reader = bases.reader();
  base = {numbered(1, "PATH: 250/1 17", 24), numbered(2, "PATH: 250/1 17", 24)};
  const BasesCount first = count_bases(sample_setup(), sample_node(), std::nullopt, reader, {true, 0, 20261224});
  const std::vector<BaseMessage> older = base;
  for (const int n : {3, 4, 5}) base.push_back(numbered(n, "PATH: 250/1 17", 25));
  const std::vector<BaseMessage> newer = base;
  const BasesCount second = count_bases(sample_setup(), sample_node(), first.state, reader, {false, 0, 20261225});
  EXPECT_EQ(second.day.messages, 3u);
  base = older;
  bases.generation["/b/fidotest"] = 1;
  const BasesCount third = count_bases(sample_setup(), sample_node(), second.state, reader, {false, 0, 20261226});
  EXPECT_EQ(third.day.messages, 0u);
  base = newer;
  base.push_back(numbered(6, "PATH: 250/1 17", 27));
  BaseMessage dupe = numbered(6, "PATH: 250/3 2", 27);
  dupe.kludges.push_back("AREA:FIDO.TEST");
  bases.messages["/b/dupes"] = {dupe};
  const BasesCount fourth = count_bases(sample_setup(), sample_node(), third.state, reader, {false, 0, 20261227});
  EXPECT_EQ(figures_text(fourth.day.figures), "FIDO.TEST 1/1; 2:250/1 1/0/0; 2:250/2 0/1/0; ");
  // The same duplicate stored again the next day counts again.
  bases.messages["/b/dupes"].push_back(dupe);
  const BasesCount fifth = count_bases(sample_setup(), sample_node(), fourth.state, reader, {false, 0, 20261228});
  EXPECT_EQ(figures_text(fifth.day.figures), "FIDO.TEST 0/1; 2:250/2 0/1/0; ");
}

// The last state's bases are found by kind and path: where the area list
// kept its order, in the same place, but always the first of a kind and
// path the state holds twice.
TEST(BasesCount, TheLastStatesBasesAreFoundByKindAndPath) {
  const auto base = [](BaseKind kind, const char* path, std::uint64_t position) {
    return BaseState{kind, path, BaseMark{position, ""}, {}, {}};
  };
  BasesState once;
  once.bases = {base(BaseKind::jam, "/b/a", 1), base(BaseKind::jam, "/b/b", 2), base(BaseKind::msg, "/b/c", 3)};
  BasesState twice = once;
  twice.bases.push_back(base(BaseKind::jam, "/b/a", 4));
  const struct {
    const BasesState* state;
    BaseKind kind;
    const char* path;
    std::size_t at;
    std::uint64_t found;  // the position of the base found; 0 for none
  } cases[] = {
      {&once, BaseKind::jam, "/b/b", 1, 2},  {&once, BaseKind::jam, "/b/b", 0, 2},
      {&once, BaseKind::jam, "/b/b", 9, 2},  {&once, BaseKind::msg, "/b/b", 1, 0},
      {&once, BaseKind::jam, "/b/x", 1, 0},  {&twice, BaseKind::jam, "/b/a", 0, 1},
      {&twice, BaseKind::jam, "/b/a", 3, 1}, {&twice, BaseKind::msg, "/b/c", 2, 3},
  };
  for (const auto& c : cases) {
    const KnownBases known(*c.state);
    const BaseState* b = known.find(c.kind, c.path, c.at);
    EXPECT_EQ(b == nullptr ? 0 : b->mark.position, c.found) << c.path << " at " << c.at;
  }
}

// A hub's many bases are read on several threads: the day, its content and
// the state are those of one thread, and of bases that fail, the first in
// the areas' order is the error.
TEST(BasesCount, ManyBasesCountTheSameOnAnyNumberOfThreads) {
  FakeBases bases;
  BaseSetup setup;
  for (int a = 0; a < 700; ++a) {
    const std::string path = "/b/area" + std::to_string(a);
    setup.areas.push_back(BaseArea{"AREA." + std::to_string(a), BaseKind::jam, path, "A", BaseRole::echo});
    for (int n = 0; n < a % 4; ++n) {
      BaseMessage m = numbered(a * 10 + n, n % 2 == 0 ? "PATH: 250/1 17" : "PATH: 250/2 17", 24);
      m.from = "Poster " + std::to_string((a * 7 + n) % 13);
      bases.messages[path].push_back(m);
    }
    // Dupe areas among them name the area before in lower case: the
    // configured name is found from whichever thread judges them first.
    if (a % 100 == 50) {
      const std::string dupes = "/b/dupes" + std::to_string(a);
      setup.areas.push_back(BaseArea{"DUPES." + std::to_string(a), BaseKind::jam, dupes, "", BaseRole::dupes});
      BaseMessage dupe = numbered(a * 10, "PATH: 250/2 17", 24);
      dupe.kludges.push_back("AREA:area." + std::to_string(a - 1));
      bases.messages[dupes].push_back(dupe);
    }
  }
  const auto text_of = [](const BasesCount& c) {
    std::string out = figures_text(c.day.figures);
    for (const PostedMessage& p : c.day.posted) out += p.area + " " + p.poster + "; ";
    return out + encode_bases_state(c.state);
  };
  const BaseReader reader = bases.reader();
  std::optional<std::string> one_thread;
  for (const char* threads : {"1", "3", "8"}) {
    const ThreadsSetting setting(threads);
    const BasesCount first = count_bases(setup, sample_node(), std::nullopt, reader, {true, 0});
    EXPECT_EQ(first.day.messages, 1057u) << threads;
    for (const char* area : {"; AREA.49 1/1; ", "; AREA.649 1/1; "}) {
      EXPECT_NE(figures_text(first.day.figures).find(area), std::string::npos) << threads << " threads: " << area;
    }
    if (!one_thread) one_thread = text_of(first);
    EXPECT_EQ(text_of(first), *one_thread) << threads << " threads";
    // The state's lines written as the bases were read are the state's.
    const std::string head = bases_state_head(first.state);
    EXPECT_EQ(head + first.state_lines + bases_state_end(head, first.state_lines), encode_bases_state(first.state))
        << threads << " threads";
    // Without a history to keep it, no content; the same figures and state.
    CountRules no_content{true, 0};
    no_content.content = false;
    const BasesCount plain = count_bases(setup, sample_node(), std::nullopt, reader, no_content);
    EXPECT_TRUE(plain.day.posted.empty()) << threads << " threads";
    EXPECT_EQ(figures_text(plain.day.figures) + encode_bases_state(plain.state),
              figures_text(first.day.figures) + encode_bases_state(first.state))
        << threads << " threads";

    const BaseReader failing = [&reader](const BaseArea& base, const std::optional<BaseMark>& since,
                                         const MessageSink& sink, BaseFolder& folder) {
      if (base.path == "/b/area77" || base.path == "/b/area650") throw Failure("damaged JAM base", base.path, "cut short");
      return reader(base, since, sink, folder);
    };
    try {
      count_bases(setup, sample_node(), std::nullopt, failing, {true, 0});
      ADD_FAILURE() << "no failure on " << threads << " threads";
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()), Failure("damaged JAM base", "/b/area77", "cut short").what()) << threads;
    }
  }
}

// A real *.MSG area read a message at a time, renumbered after its first
// message was read: the pass is refused, not counted twice.
TEST(BasesReading, ABaseRenumberedWhileItIsReadIsRefused) {
  const std::string from = std::string(KELVARON_SAMPLES) + "/../../bases/data/hpt-msg/day2/fidotest";
  const std::string dir = testing::TempDir() + "/bases_reading_fidotest";
  std::filesystem::remove_all(dir);
  std::filesystem::copy(from, dir);
  const BaseArea area{"FIDO.TEST", BaseKind::msg, dir, "", BaseRole::echo};
  const BaseReader reader = system_base_reader(1);
  BaseFolder folder;
  std::size_t seen = 0;
  const BasePass whole = reader(area, std::nullopt, [&seen](const BaseMessage&) { ++seen; }, folder);
  EXPECT_EQ(seen, 6u);
  EXPECT_TRUE(whole.from_start);
  EXPECT_EQ(reader(area, whole.mark, [](const BaseMessage&) { ADD_FAILURE() << "nothing is new"; }, folder).from_start,
            false);

  seen = 0;
  try {
    reader(area, std::nullopt, [&](const BaseMessage&) {
      if (++seen != 1) return;
      // 1.msg goes, the others (3 to 7) move down to 1 to 5.
      std::filesystem::remove(dir + "/1.msg");
      for (const int n : {3, 4, 5, 6, 7}) {
        std::filesystem::rename(dir + "/" + std::to_string(n) + ".msg", dir + "/" + std::to_string(n - 2) + ".msg");
      }
    }, folder);
    ADD_FAILURE() << "read whole";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("changed while it was read"), std::string::npos) << f.what();
  }
  std::filesystem::remove_all(dir);
}

// Real bases of the three kinds in a few directories, read by the bases'
// own readers on one thread and on several: the same day, content and
// state, on a first import and on the next day.
TEST(BasesReading, RealBasesCountTheSameOnAnyNumberOfThreads) {
  namespace fs = std::filesystem;
  const fs::path samples = fs::path(KELVARON_SAMPLES) / "../../bases/data";
  const fs::path dir = fs::path(testing::TempDir()) / ("bases_threads_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  BaseSetup setup;
  setup.own = sample_node().own;
  constexpr int kBases = 150;  // a few pieces of work
  const auto place = [&](int k, int day) {
    const BaseKind kind = k % 3 == 0 ? BaseKind::jam : k % 3 == 1 ? BaseKind::squish : BaseKind::msg;
    const char* set = kind == BaseKind::jam ? "hpt-jam" : kind == BaseKind::squish ? "hpt-squish" : "hpt-msg";
    const fs::path from = samples / set / ("day" + std::to_string(day)) / "fidotest";
    const fs::path to = dir / ("d" + std::to_string(k % 4)) / ("a" + std::to_string(k));
    fs::create_directories(to.parent_path());
    if (kind == BaseKind::msg) {
      fs::remove_all(to);
      fs::copy(from, to);
    } else {
      for (const char* ext : {".jhr", ".jdt", ".jdx", ".sqd", ".sqi"}) {
        if (fs::exists(from.string() + ext)) fs::copy_file(from.string() + ext, to.string() + ext, fs::copy_options::overwrite_existing);
      }
    }
    return BaseArea{"AREA." + std::to_string(k), kind, to.string(), "A", BaseRole::echo};
  };
  for (int k = 0; k < kBases; ++k) setup.areas.push_back(place(k, 1));
  // The marks hold the files' change stamps, which a file changed in the
  // last seconds does not have: compared without them.
  const auto text_of = [](const BasesCount& c) {
    std::string out = figures_text(c.day.figures);
    for (const PostedMessage& p : c.day.posted) out += p.area + " " + p.poster + " " + p.subject + "; ";
    for (const BaseState& b : c.state.bases) out += b.path + " " + std::to_string(b.mark.position) + " " + std::to_string(b.last.key) + "; ";
    return out;
  };
  const BaseReader reader = system_base_reader();
  std::map<std::string, std::string> first;
  std::map<std::string, BasesCount> first_count;
  for (const char* threads : {"1", "8"}) {
    const ThreadsSetting setting(threads);
    first_count.emplace(threads, count_bases(setup, sample_node(), std::nullopt, reader, {true, 0}));
    first[threads] = text_of(first_count.at(threads));
  }
  EXPECT_EQ(first["8"], first["1"]);
  EXPECT_FALSE(first_count.at("1").day.empty());
  for (int k = 0; k < kBases; ++k) place(k, 2);
  std::map<std::string, std::string> next;
  for (const char* threads : {"1", "8"}) {
    const ThreadsSetting setting(threads);
    const BasesCount c = count_bases(setup, sample_node(), first_count.at(threads).state, reader, {});
    EXPECT_FALSE(c.day.empty()) << threads;
    next[threads] = text_of(c);
  }
  EXPECT_EQ(next["8"], next["1"]);
  fs::remove_all(dir);
}

// The marks the reader keeps in the state: an unchanged base keeps its mark
// as it was, one of the first version comes back in the current form, and a
// mark that is not one is a clear error naming the base.
TEST(BasesReading, MarksStayReadableAndDamagedOnesAreRefused) {
  const std::string dir = std::string(KELVARON_SAMPLES) + "/../../bases/data/hpt-squish/day2/fidotest";
  const BaseArea area{"FIDO.TEST", BaseKind::squish, dir, "", BaseRole::echo};
  const BaseReader reader = system_base_reader();
  BaseFolder folder;
  const auto none = [](const BaseMessage&) {};
  const BasePass whole = reader(area, std::nullopt, none, folder);
  ASSERT_EQ(whole.mark.identity.size() % 2, 0u);
  EXPECT_EQ(reader(area, whole.mark, none, folder).mark, whole.mark);

  const auto hex = [](std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    }
    return out;
  };
  std::string current;
  for (std::size_t i = 0; i < whole.mark.identity.size(); i += 2) {
    current += static_cast<char>(std::stoi(whole.mark.identity.substr(i, 2), nullptr, 16));
  }
  ASSERT_EQ(hex(current), whole.mark.identity);
  // The mark an earlier version left after day 1 (its digests of the
  // earlier hash) reads on to where a mark of this version ends.
  const std::string earlier =
      "4b425002010500000000000000a2070000000000006c19751c327bab9c96090000000000000000000000000000";
  EXPECT_EQ(reader(area, BaseMark{whole.mark.position, earlier}, none, folder).mark, whole.mark);

  std::string upper = hex(current);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& bad : {std::string("abc"), std::string("zz") + hex(current).substr(2), upper}) {
    try {
      reader(area, BaseMark{1, bad}, none, folder);
      ADD_FAILURE() << "read after " << bad;
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), Failure("damaged position of a message base", dir,
                                               "not a position this program wrote").what());
    }
  }
}

TEST(BasesState, RoundTripsAndRefusesDamage) {
  BasesState s;
  s.source = "list /node/areas list";
  s.areas = "3-00ff kelvaron-areas.dat";
  s.bases = {BaseState{BaseKind::jam, "/b/fido test", BaseMark{1234, "mc7-size9"}, LastCounted{0xabcdef, 20261224050000, 20261223180210},
                       {CountedKeys{20261224, 20261224050000, {0x1, 0xfedcba9876543210}}, CountedKeys{20261225, 0, {}}}},
             BaseState{BaseKind::msg, "/b/net%news", BaseMark{7, ""}, LastCounted{0x12, 0, 0, DigestHash::legacy}, {}}};
  const std::string text = encode_bases_state(s);
  EXPECT_NE(text.find("\nKEYS 20261224 20261224050000 0000000000000001 fedcba9876543210\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" old-0000000000000012 "), std::string::npos) << text;
  EXPECT_EQ(decode_bases_state(text, "st"), s);
  BasesState earlier_areas = s;
  earlier_areas.areas_hash = DigestHash::legacy;
  EXPECT_EQ(decode_bases_state(encode_bases_state(earlier_areas), "st"), earlier_areas);
  for (const std::string& bad : {text.substr(0, text.size() - 3), std::string("x") + text,
                                 std::string(text).replace(text.find("1234"), 4, "1235"),
                                 std::string(text).replace(text.find("0000000000000001"), 16, "000000000000001g")}) {
    EXPECT_THROW(decode_bases_state(bad, "st"), Failure);
  }
}

// A hub's state is written some bases at a time on the cores: every base in
// its order, the same text on any number of threads.
TEST(BasesState, ManyBasesRoundTripOnAnyNumberOfThreads) {
  BasesState s;
  s.source = "list /node/areas.list";
  s.areas = "3-00ff kelvaron-areas.dat";
  for (std::uint64_t b = 0; b < 9000; ++b) {
    BaseState& base = s.bases.emplace_back();
    base.kind = b % 3 == 0 ? BaseKind::msg : BaseKind::jam;
    base.path = "/b/area " + std::to_string(b);
    base.mark = BaseMark{b * 1000, b % 2 == 0 ? "" : "mc" + std::to_string(b)};
    base.last = LastCounted{b * 0x9e3779b97f4a7c15ULL, 20261224000000 + b, 20261223000000 + b,
                            b % 5 == 0 ? DigestHash::legacy : DigestHash::xxh3};
    for (std::uint64_t d = 0; d < b % 3; ++d) {
      base.recent.push_back(CountedKeys{static_cast<int>(20261223 + d), 20261223000000 + b, {b, ~b, d}});
    }
  }
  std::optional<std::string> one_thread;
  for (const char* threads : {"1", "8"}) {
    const ThreadsSetting setting(threads);
    const std::string text = encode_bases_state(s);
    if (!one_thread) one_thread = text;
    EXPECT_EQ(text, *one_thread) << threads << " threads";
    EXPECT_EQ(decode_bases_state(text, "st"), s) << threads << " threads";
  }
  EXPECT_NE(one_thread->find("\nBASE jam /b/area%208999 8999000 mc8999 "), std::string::npos);
}

// A hub's state of `n` bases, some with keys kept.
BasesState many_bases(std::uint64_t n) {
  BasesState s;
  s.source = "list /node/areas.list";
  s.areas = "3-00ff kelvaron-areas.dat";
  for (std::uint64_t b = 0; b < n; ++b) {
    BaseState& base = s.bases.emplace_back();
    base.kind = b % 3 == 0 ? BaseKind::msg : BaseKind::jam;
    base.path = "/b/area " + std::to_string(b);
    base.mark = BaseMark{b * 1000, "mc" + std::to_string(b)};
    base.last = LastCounted{b * 0x9e3779b97f4a7c15ULL, 20261224000000 + b, 20261223000000 + b};
    if (b % 4 == 0) base.recent.push_back(CountedKeys{20261223, 20261223000000 + b, {b, ~b}});
  }
  return s;
}

// A state's text with line `from` replaced by `to` (the first such line)
// and its check sum made again.
std::string with_line(std::string text, const std::string& from, const std::string& to) {
  if (!from.empty()) {
    const std::size_t at = text.find("\n" + from + "\n");
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at + 1, from.size(), to);
  }
  text.erase(text.rfind("END "));
  return text + "END " + hex64(ContentIdentity::of(text).hash) + "\n";
}

// A hub's state is decoded some bases at a time on the cores: what a
// damaged one says, and what lines out of their usual place mean, are those
// of one thread reading it from its start.
TEST(BasesState, ManyBasesDecodeAsOnOneThread) {
  const BasesState s = many_bases(30000);
  const std::string text = encode_bases_state(s);
  ASSERT_GT(text.size(), std::size_t{2} << 20);  // several pieces
  const std::string early = "BASE jam /b/area%20100 100000 mc100 " + hex64(100 * 0x9e3779b97f4a7c15ULL) +
                            " 20261224000100 20261223000100";
  const std::string late = "BASE jam /b/area%2029000 29000000 mc29000 " + hex64(29000 * 0x9e3779b97f4a7c15ULL) +
                           " 20261224029000 20261223029000";
  const std::string late_keys = "KEYS 20261223 20261223028000 " + hex64(28000) + " " + hex64(~std::uint64_t{28000});
  BasesState areas_later = s;
  areas_later.areas = "4-0eee kelvaron-areas.dat";
  const struct {
    const char* what;
    std::string text;
    std::string message;  // empty: decoded as `decoded`
    BasesState decoded;
  } cases[] = {
      {"as written", with_line(text, "", ""), "", s},
      {"a wrong line late only", with_line(text, late, "BASE jam"), "a line of it is neither SOURCE, AREAS, BASE nor KEYS", {}},
      {"a wrong KEYS line late", with_line(text, late_keys, "KEYS x 1"), "a KEYS line of it is wrong", {}},
      {"wrong lines early and late: the early one",
       with_line(with_line(text, late, "BASE jam"), early, early.substr(0, early.size() - 1) + "x"),
       "a BASE line of it is wrong", {}},
      {"an AREAS line late: the last one counts", with_line(text, late, late + "\nAREAS 4-0eee%20kelvaron-areas.dat"),
       "", areas_later},
      {"a second SOURCE line late, after a wrong line",
       with_line(with_line(text, late, "SOURCE x"), late_keys, "KEYS x 1"), "a KEYS line of it is wrong", {}},
      {"a second SOURCE line late", with_line(text, late, "SOURCE x"),
       "a line of it is neither SOURCE, AREAS, BASE nor KEYS", {}},
      {"no SOURCE line but one late", with_line(with_line(text, "SOURCE list%20/node/areas.list", "AREAS x"), late,
                                                "SOURCE list%20/node/areas.list"),
       "", {}},
  };
  for (const char* threads : {"1", "8"}) {
    const ThreadsSetting setting(threads);
    for (const auto& c : cases) {
      try {
        const BasesState decoded = decode_bases_state(c.text, "st");
        EXPECT_TRUE(c.message.empty()) << c.what << ", " << threads << " threads";
        if (std::string_view(c.what) != "no SOURCE line but one late") {
          EXPECT_EQ(decoded, c.decoded) << c.what << ", " << threads << " threads";
        } else {
          EXPECT_EQ(decoded.source, "list /node/areas.list") << threads << " threads";
          EXPECT_EQ(decoded.areas, s.areas) << threads << " threads";
          EXPECT_EQ(decoded.bases.size(), s.bases.size() - 1) << threads << " threads";
        }
      } catch (const Failure& f) {
        EXPECT_EQ(std::string(f.what()), Failure("damaged import state", "st", c.message).what())
            << c.what << ", " << threads << " threads";
      }
    }
  }
}

// The state of the earlier version: its check sum and keys of the earlier
// hash, which message_key still gives for the message it was made of (the
// last of day 1's FIDO.TEST in hpt's *.MSG sample); no KEYS lines in it.
TEST(BasesState, TheEarlierVersionIsRead) {
  std::ifstream in(std::string(KELVARON_SAMPLES) + "/../../e2e/data/earlier-states/hpt-msg.bases.state",
                   std::ios::binary);
  // Its node directory's path left as the fixture writes it, the sum made
  // again for that.
  const auto summed = [](std::string t) {
    t.erase(t.rfind("END "));
    return t + "END " + hex64(LegacyContentHasher::of(t).hash) + "\n";
  };
  const std::string text = summed(std::string((std::istreambuf_iterator<char>(in)), {}));
  const BasesState s = decode_bases_state(text, "st");
  EXPECT_EQ(s.areas_hash, DigestHash::legacy);
  ASSERT_EQ(s.bases.size(), 5u);
  const BaseState& fido = s.bases[2];
  EXPECT_EQ(fido.path, "@NODE@/msg/fidotest");
  EXPECT_EQ(fido.last.key_hash, DigestHash::legacy);
  std::vector<BaseMessage> read;
  BaseFolder folder;
  system_base_reader()(BaseArea{"FIDO.TEST", BaseKind::msg,
                                std::string(KELVARON_SAMPLES) + "/../../bases/data/hpt-msg/day1/fidotest", "A",
                                BaseRole::echo},
                       std::nullopt, [&read](const BaseMessage& m) { read.push_back(m); }, folder);
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(message_key(read.back(), DigestHash::legacy), fido.last.key);
  EXPECT_NE(message_key(read.back()), fido.last.key);
  std::string kept_keys = text;
  kept_keys.insert(kept_keys.find("BASE msg @NODE@/msg/dupes"), "KEYS 20261224 0 0000000000000001\n");
  EXPECT_THROW(decode_bases_state(summed(kept_keys), "st"), Failure);
}

TEST(BaseSetup, TossersConfigurationsAndTheList) {
  // The sample node's configurations, beside the end-to-end tests.
  const std::string data = std::string(KELVARON_SAMPLES) + "/../../e2e/data/bases/";
  const BaseSetup hpt = read_base_setup(SetupSource::fidoconfig, data + "hpt-jam/config");
  ASSERT_EQ(hpt.areas.size(), 5u);  // the netmail area is not counted
  EXPECT_EQ(hpt.areas[0], (BaseArea{"BAD", BaseKind::jam, "/var/spool/fido/msg/bad", "", BaseRole::bad}));
  EXPECT_EQ(hpt.areas[1].role, BaseRole::dupes);
  EXPECT_EQ(hpt.areas[4], (BaseArea{"LOCAL.CHAT", BaseKind::jam, "/var/spool/fido/msg/localchat", "Local", BaseRole::echo}));
  EXPECT_EQ(hpt.own, std::vector<FtnAddress>{address("2:250/17")});
  EXPECT_EQ(hpt.links, (std::vector<FtnAddress>{address("2:250/1"), address("2:250/2"), address("2:250/17.1")}));

  const BaseSetup cm = read_base_setup(SetupSource::crashmail, data + "crashmail-jam/crashmail.prefs");
  ASSERT_GE(cm.areas.size(), 4u);
  EXPECT_EQ(cm.areas[0], (BaseArea{"BAD", BaseKind::jam, "/var/spool/fido/msg/bad", "", BaseRole::bad}));
  EXPECT_EQ(cm.areas[1], (BaseArea{"FIDO.TEST", BaseKind::jam, "/var/spool/fido/msg/fidotest", "A", BaseRole::echo}));
  EXPECT_EQ(cm.own, std::vector<FtnAddress>{address("2:250/17")});
  EXPECT_EQ(cm.links.size(), 3u);

  const std::string dir = testing::TempDir() + "/bases_setup";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/list") << "# areas\nFIDO.TEST Jam /b/fidotest -g A\r\nBAD msg /b/bad bad\n\nDUPES Squish /b/dupes dupes\n";
  const BaseSetup list = read_base_setup(SetupSource::list, dir + "/list");
  EXPECT_EQ(list.areas, (std::vector<BaseArea>{{"FIDO.TEST", BaseKind::jam, "/b/fidotest", "A", BaseRole::echo},
                                               {"BAD", BaseKind::msg, "/b/bad", "", BaseRole::bad},
                                               {"DUPES", BaseKind::squish, "/b/dupes", "", BaseRole::dupes}}));
  for (const char* wrong : {"FIDO.TEST Hudson /b/x\n", "FIDO.TEST Jam\n", "FIDO.TEST Jam /b/x extra\n"}) {
    std::ofstream(dir + "/wrong") << wrong;
    EXPECT_THROW(read_base_setup(SetupSource::list, dir + "/wrong"), Failure) << wrong;
  }
  EXPECT_THROW(read_base_setup(SetupSource::list, dir + "/missing"), Failure);
  // An area without a name or a path, in any of the three, names the line.
  const struct {
    SetupSource source;
    const char* text;
    const char* message;
  } empty[] = {
      {SetupSource::list, "\"\" Jam /b/x\n", "wrong area list: @/wrong: line 1: an area without a name or a path"},
      {SetupSource::list, "FIDO.TEST Jam \"\"\n", "wrong area list: @/wrong: line 1: an area without a name or a path"},
      {SetupSource::fidoconfig, "address 2:250/17\nDupeArea DUPES \"\"\n",
       "cannot read fidoconfig: @/wrong: line 2: an area without a name or a base path"},
      {SetupSource::fidoconfig, "EchoArea \"\" /b/x -b Jam\n",
       "cannot read fidoconfig: @/wrong: line 1: an area without a name or a base path"},
      {SetupSource::crashmail, "AREA \"\" 2:250/1 JAM /b/x\n",
       "cannot read CrashMail configuration: @/wrong: line 1: an area without a name"},
  };
  for (const auto& c : empty) {
    std::ofstream(dir + "/wrong", std::ios::trunc) << c.text;
    std::string message = c.message;
    message.replace(message.find('@'), 1, dir);
    try {
      read_base_setup(c.source, dir + "/wrong");
      ADD_FAILURE() << c.text;
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), message) << c.text;
    }
  }
}

// A hub's area list is read some lines at a time on the cores: the areas in
// their order, the lines numbered as on one thread, the first wrong line in
// the file's order the one said, nothing after a Ctrl-Z.
TEST(BaseSetup, AHubsListReadsAsOnOneThread) {
  const std::string dir = testing::TempDir() + "/bases_setup_hub";
  std::filesystem::create_directories(dir);
  std::string text;
  std::vector<BaseArea> expected;
  for (int a = 0; a < 30000; ++a) {
    const std::string tag = "HUB.AREA." + std::to_string(a);
    const std::string path = "/b/hub/area" + std::to_string(a);
    if (a % 7 == 0) text += "# group " + std::to_string(a) + "\n\n";
    text += tag + (a % 2 == 0 ? " Jam " : " msg ") + path + (a % 3 == 0 ? " -g A\r\n" : "\n");
    expected.push_back(BaseArea{tag, a % 2 == 0 ? BaseKind::jam : BaseKind::msg, path, a % 3 == 0 ? "A" : "",
                                BaseRole::echo});
  }
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // Line n of the text replaced by `to`.
  const auto line_replaced = [](std::string t, std::size_t n, const std::string& to) {
    std::size_t at = 0;
    for (std::size_t i = 1; i < n; ++i) at = t.find('\n', at) + 1;
    return t.replace(at, t.find('\n', at) - at, to);
  };
  const auto wrong = [&dir](std::size_t n, const std::string& why) {
    return std::string(Failure("wrong area list", dir + "/list", "line " + std::to_string(n) + ": " + why).what());
  };
  const struct {
    const char* what;
    std::string text;
    std::string message;  // empty: reads as `expected`, with `last_path` as the last area's path
    std::string last_path;
  } cases[] = {
      {"as written", text, "", "/b/hub/area29999"},
      {"no line end at the end", text.substr(0, text.size() - 1), "", "/b/hub/area29999"},
      {"a Ctrl-Z ends it", text.substr(0, text.size() - 1) + "x\x1a" + "FIDO.TEST Hudson /b/x\n", "", "/b/hub/area29999x"},
      {"a wrong line late", line_replaced(text, lines - 2, "FIDO.TEST Hudson /b/x"),
       wrong(lines - 2, "unknown message base type \"Hudson\" (Jam, Squish or Msg)"), ""},
      {"wrong lines early and late: the early one",
       line_replaced(line_replaced(text, lines - 2, "FIDO.TEST Hudson /b/x"), 12, "FIDO.TEST Jam"),
       wrong(12, "give NAME TYPE PATH"),
       ""},
  };
  for (const char* threads : {"1", "8"}) {
    const ThreadsSetting setting(threads);
    for (const auto& c : cases) {
      std::ofstream(dir + "/list", std::ios::binary | std::ios::trunc) << c.text;
      try {
        const BaseSetup list = read_base_setup(SetupSource::list, dir + "/list");
        EXPECT_TRUE(c.message.empty()) << c.what << ", " << threads << " threads";
        std::vector<BaseArea> want = expected;
        want.back().path = c.last_path;
        EXPECT_TRUE(list.areas == want) << c.what << ", " << threads << " threads";
      } catch (const Failure& f) {
        EXPECT_EQ(std::string(f.what()), c.message) << c.what << ", " << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace kelvaron
