// The real message bases of the samples (tossed by hpt and CrashMail on two
// days) as their README decodes them, and what the tests of the readers
// share: temporary folders, the messages' fields as text, and the checks of
// a read against the table.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bases/base_folder.h"
#include "bases/base_reader.h"
#include "bases/message_base.h"

namespace kelvaron::sample_bases {

// One message of the README's tables. `written_binary` is the base's binary
// date, `written_text` the FTS-0001 date text where the base keeps one.
struct Row {
  const char* set;   // "hpt-jam", "crashmail-msg", ...
  const char* base;  // "fidotest", ...
  // Numbers need not start at 1 or be without gaps: hpt-msg's fidotest has 1, 3, 4 and so on, and
  // the crashmail-msg bases start at 2.
  std::uint64_t number;
  int day;           // the day it was tossed: day1/ holds the day-1 rows, day2/ all
  const char* from;
  const char* to;
  const char* subject;
  // Empty where the set has no such date to check. In the hpt sets the seconds are even, 20:41:36
  // for a message written at 20:41:37, while crashmail-jam keeps the odd second.
  const char* written_binary;
  // When this is not empty, expect_rows takes it over the binary date as the time the reader must
  // give.
  const char* written_text;
  // Empty means the reader must give no arrival time, as for the crashmail-msg rows.
  const char* arrived;
  const char* path;  // PATH expanded to full net/node entries
  // Depends on the kind of base, since each keeps a different share of the kludges in its text:
  // the first fidotest message takes 154 bytes in hpt-jam, 212 in hpt-squish and 287 in hpt-msg.
  std::size_t size;  // the text bytes as the base stores them
};

// The table is built once, on the first call, and shared by all callers. Rows of one base must
// stand in the order the reader returns its messages, because rows_of keeps the order and
// expect_rows compares by position. A row with a new set or base also makes bases_of list that
// base.
inline const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
    {"crashmail-jam", "fidotest", 1, 1, "Anna Berg", "All", "Christmas test", "2026-12-23 18:02:10", "", "2026-12-24 05:00:00", "5020/100 250/1 250/17", 154},
    {"crashmail-jam", "fidotest", 2, 1, "Jon Smit", "Anna Berg", "Re: Christmas test", "2026-12-23 20:41:37", "", "2026-12-24 05:00:00", "250/5 250/1 250/17", 248},
    {"crashmail-jam", "fidotest", 3, 1, "S\xf8" "ren Holm", "All", "Greetings from 250/4", "2026-12-24 02:30:55", "", "2026-12-24 05:00:00", "250/4 250/2 250/17", 164},
    {"crashmail-jam", "fidotest", 4, 1, "Lisa Nord", "Jon Smit", "Re: Christmas test", "2026-12-24 03:47:20", "", "2026-12-24 05:00:00", "250/17", 122},
    {"crashmail-jam", "fidotest", 5, 2, "Jon Smit", "S\xf8" "ren Holm", "Re: Greetings from 250/4", "2026-12-24 14:05:12", "", "2026-12-25 05:00:00", "250/5 250/1 250/17", 124},
    {"crashmail-jam", "fidotest", 6, 2, "Lisa Nord", "All", "Merry Christmas", "2026-12-25 00:01:00", "", "2026-12-25 05:00:00", "250/17", 112},
    {"crashmail-jam", "netnews", 1, 1, "Jon Smit", "All", "Net 250 news, December", "2026-12-23 22:15:00", "", "2026-12-24 05:00:00", "250/5 250/1 250/17", 8303},
    {"crashmail-jam", "netnews", 2, 2, "Anna Berg", "All", "Holiday hours", "2026-12-24 09:20:00", "", "2026-12-25 05:00:00", "5020/100 250/1 250/17", 149},
    {"crashmail-jam", "localchat", 1, 1, "Ole Dahl", "All", "Hello local", "2026-12-24 01:12:03", "", "2026-12-24 05:00:00", "250/3 250/2 250/17", 128},
    {"crashmail-jam", "localchat", 2, 2, "Ole Dahl", "S\xf8" "ren Holm", "Christmas party", "2026-12-24 19:45:30", "", "2026-12-25 05:00:00", "250/3 250/2 250/17", 175},
    {"crashmail-jam", "bad", 1, 1, "Anna Berg", "All", "Wrong area?", "2026-12-23 23:05:44", "", "2026-12-24 05:00:00", "5020/100 250/1", 224},
    {"crashmail-jam", "bad", 2, 2, "Anna Berg", "All", "Christmas test", "2026-12-23 18:02:10", "", "2026-12-25 05:00:00", "5020/100 250/3 250/2 250/17", 230},
    {"crashmail-msg", "fidotest", 2, 1, "Anna Berg", "All", "Christmas test", "", "23 Dec 26  18:02:10", "", "5020/100 250/1 250/17", 254},
    {"crashmail-msg", "fidotest", 3, 1, "Jon Smit", "Anna Berg", "Re: Christmas test", "", "23 Dec 26  20:41:37", "", "250/5 250/1 250/17", 319},
    {"crashmail-msg", "fidotest", 4, 1, "S\xf8" "ren Holm", "All", "Greetings from 250/4", "", "24 Dec 26  02:30:55", "", "250/4 250/2 250/17", 249},
    {"crashmail-msg", "fidotest", 5, 1, "Lisa Nord", "Jon Smit", "Re: Christmas test", "", "24 Dec 26  03:47:20", "", "250/17", 217},
    {"crashmail-msg", "fidotest", 6, 2, "Jon Smit", "S\xf8" "ren Holm", "Re: Greetings from 250/4", "", "24 Dec 26  14:05:12", "", "250/5 250/1 250/17", 209},
    {"crashmail-msg", "fidotest", 7, 2, "Lisa Nord", "All", "Merry Christmas", "", "25 Dec 26  00:01:00", "", "250/17", 182},
    {"crashmail-msg", "netnews", 2, 1, "Jon Smit", "All", "Net 250 news, December", "", "23 Dec 26  22:15:00", "", "250/5 250/1 250/17", 8346},
    {"crashmail-msg", "netnews", 3, 2, "Anna Berg", "All", "Holiday hours", "", "24 Dec 26  09:20:00", "", "5020/100 250/1 250/17", 249},
    {"crashmail-msg", "localchat", 2, 1, "Ole Dahl", "All", "Hello local", "", "24 Dec 26  01:12:03", "", "250/3 250/2 250/17", 171},
    {"crashmail-msg", "localchat", 3, 2, "Ole Dahl", "S\xf8" "ren Holm", "Christmas party", "", "24 Dec 26  19:45:30", "", "250/3 250/2 250/17", 235},
    {"crashmail-msg", "bad", 2, 1, "Anna Berg", "All", "Wrong area?", "", "23 Dec 26  23:05:44", "", "5020/100 250/1", 321},
    {"crashmail-msg", "bad", 3, 2, "Anna Berg", "All", "Christmas test", "", "23 Dec 26  18:02:10", "", "5020/100 250/3 250/2 250/17", 332},
    {"hpt-jam", "fidotest", 1, 1, "Anna Berg", "All", "Christmas test", "2026-12-23 18:02:10", "", "2026-12-24 05:00:00", "5020/100 250/1 250/17", 154},
    {"hpt-jam", "fidotest", 2, 1, "Jon Smit", "Anna Berg", "Re: Christmas test", "2026-12-23 20:41:36", "", "2026-12-24 05:00:00", "250/5 250/1 250/17", 248},
    {"hpt-jam", "fidotest", 3, 1, "S\xf8" "ren Holm", "All", "Greetings from 250/4", "2026-12-24 02:30:54", "", "2026-12-24 05:00:00", "250/4 250/2 250/17", 164},
    {"hpt-jam", "fidotest", 4, 1, "Lisa Nord", "Jon Smit", "Re: Christmas test", "2026-12-24 03:47:20", "", "2026-12-24 05:00:00", "250/17", 122},
    {"hpt-jam", "fidotest", 5, 2, "Jon Smit", "S\xf8" "ren Holm", "Re: Greetings from 250/4", "2026-12-24 14:05:12", "", "2026-12-25 05:00:00", "250/5 250/1 250/17", 124},
    {"hpt-jam", "fidotest", 6, 2, "Lisa Nord", "All", "Merry Christmas", "2026-12-25 00:01:00", "", "2026-12-25 05:00:00", "250/17", 112},
    {"hpt-jam", "netnews", 1, 1, "Jon Smit", "All", "Net 250 news, December", "2026-12-23 22:15:00", "", "2026-12-24 05:00:00", "250/5 250/1 250/17", 8303},
    {"hpt-jam", "netnews", 2, 2, "Anna Berg", "All", "Holiday hours", "2026-12-24 09:20:00", "", "2026-12-25 05:00:00", "5020/100 250/1 250/17", 149},
    {"hpt-jam", "localchat", 1, 1, "Ole Dahl", "All", "Hello local", "2026-12-24 01:12:02", "", "2026-12-24 05:00:00", "250/3 250/2", 128},
    {"hpt-jam", "localchat", 2, 2, "Ole Dahl", "S\xf8" "ren Holm", "Christmas party", "2026-12-24 19:45:30", "", "2026-12-25 05:00:00", "250/3 250/2", 175},
    {"hpt-jam", "bad", 1, 1, "Anna Berg", "All", "Wrong area?", "2026-12-23 23:05:44", "", "2026-12-24 05:00:00", "5020/100 250/1", 175},
    {"hpt-jam", "dupes", 1, 2, "Anna Berg", "All", "Christmas test", "2026-12-23 18:02:10", "", "2026-12-25 05:00:00", "5020/100 250/3 250/2", 154},
    {"hpt-msg", "fidotest", 1, 1, "Anna Berg", "All", "Christmas test", "2026-12-23 18:02:10", "23 Dec 26  18:02:10", "2026-12-24 05:00:00", "5020/100 250/1 250/17", 287},
    {"hpt-msg", "fidotest", 3, 1, "Jon Smit", "Anna Berg", "Re: Christmas test", "2026-12-23 20:41:36", "23 Dec 26  20:41:37", "2026-12-24 05:00:00", "250/5 250/1 250/17", 350},
    {"hpt-msg", "fidotest", 4, 1, "S\xf8" "ren Holm", "All", "Greetings from 250/4", "2026-12-24 02:30:54", "24 Dec 26  02:30:55", "2026-12-24 05:00:00", "250/4 250/2 250/17", 271},
    {"hpt-msg", "fidotest", 5, 1, "Lisa Nord", "Jon Smit", "Re: Christmas test", "2026-12-24 03:47:20", "24 Dec 26  03:47:20", "2026-12-24 05:00:00", "250/17", 237},
    {"hpt-msg", "fidotest", 6, 2, "Jon Smit", "S\xf8" "ren Holm", "Re: Greetings from 250/4", "2026-12-24 14:05:12", "24 Dec 26  14:05:12", "2026-12-25 05:00:00", "250/5 250/1 250/17", 231},
    {"hpt-msg", "fidotest", 7, 2, "Lisa Nord", "All", "Merry Christmas", "2026-12-25 00:01:00", "25 Dec 26  00:01:00", "2026-12-25 05:00:00", "250/17", 202},
    {"hpt-msg", "netnews", 1, 1, "Jon Smit", "All", "Net 250 news, December", "2026-12-23 22:15:00", "23 Dec 26  22:15:00", "2026-12-24 05:00:00", "250/5 250/1 250/17", 8368},
    {"hpt-msg", "netnews", 2, 2, "Anna Berg", "All", "Holiday hours", "2026-12-24 09:20:00", "24 Dec 26  09:20:00", "2026-12-25 05:00:00", "5020/100 250/1 250/17", 278},
    {"hpt-msg", "localchat", 1, 1, "Ole Dahl", "All", "Hello local", "2026-12-24 01:12:02", "24 Dec 26  01:12:03", "2026-12-24 05:00:00", "250/3 250/2", 188},
    {"hpt-msg", "localchat", 2, 2, "Ole Dahl", "S\xf8" "ren Holm", "Christmas party", "2026-12-24 19:45:30", "24 Dec 26  19:45:30", "2026-12-25 05:00:00", "250/3 250/2", 252},
    {"hpt-msg", "bad", 1, 1, "Anna Berg", "All", "Wrong area?", "2026-12-23 23:05:44", "23 Dec 26  23:05:44", "2026-12-24 05:00:00", "5020/100 250/1", 316},
    {"hpt-msg", "dupes", 1, 2, "Anna Berg", "All", "Christmas test", "2026-12-23 18:02:10", "23 Dec 26  18:02:10", "2026-12-25 05:00:00", "5020/100 250/3 250/2", 297},
    {"hpt-squish", "fidotest", 1, 1, "Anna Berg", "All", "Christmas test", "2026-12-23 18:02:10", "23 Dec 26  18:02:10", "2026-12-24 05:00:00", "5020/100 250/1 250/17", 212},
    {"hpt-squish", "fidotest", 2, 1, "Jon Smit", "Anna Berg", "Re: Christmas test", "2026-12-23 20:41:36", "23 Dec 26  20:41:37", "2026-12-24 05:00:00", "250/5 250/1 250/17", 297},
    {"hpt-squish", "fidotest", 3, 1, "S\xf8" "ren Holm", "All", "Greetings from 250/4", "2026-12-24 02:30:54", "24 Dec 26  02:30:55", "2026-12-24 05:00:00", "250/4 250/2 250/17", 204},
    {"hpt-squish", "fidotest", 4, 1, "Lisa Nord", "Jon Smit", "Re: Christmas test", "2026-12-24 03:47:20", "24 Dec 26  03:47:20", "2026-12-24 05:00:00", "250/17", 156},
    {"hpt-squish", "fidotest", 5, 2, "Jon Smit", "S\xf8" "ren Holm", "Re: Greetings from 250/4", "2026-12-24 14:05:12", "24 Dec 26  14:05:12", "2026-12-25 05:00:00", "250/5 250/1 250/17", 164},
    {"hpt-squish", "fidotest", 6, 2, "Lisa Nord", "All", "Merry Christmas", "2026-12-25 00:01:00", "25 Dec 26  00:01:00", "2026-12-25 05:00:00", "250/17", 146},
    {"hpt-squish", "netnews", 1, 1, "Jon Smit", "All", "Net 250 news, December", "2026-12-23 22:15:00", "23 Dec 26  22:15:00", "2026-12-24 05:00:00", "250/5 250/1 250/17", 8343},
    {"hpt-squish", "netnews", 2, 2, "Anna Berg", "All", "Holiday hours", "2026-12-24 09:20:00", "24 Dec 26  09:20:00", "2026-12-25 05:00:00", "5020/100 250/1 250/17", 203},
    {"hpt-squish", "localchat", 1, 1, "Ole Dahl", "All", "Hello local", "2026-12-24 01:12:02", "24 Dec 26  01:12:03", "2026-12-24 05:00:00", "250/3 250/2", 163},
    {"hpt-squish", "localchat", 2, 2, "Ole Dahl", "S\xf8" "ren Holm", "Christmas party", "2026-12-24 19:45:30", "24 Dec 26  19:45:30", "2026-12-25 05:00:00", "250/3 250/2", 210},
    {"hpt-squish", "bad", 1, 1, "Anna Berg", "All", "Wrong area?", "2026-12-23 23:05:44", "23 Dec 26  23:05:44", "2026-12-24 05:00:00", "5020/100 250/1", 224},
    {"hpt-squish", "dupes", 1, 2, "Anna Berg", "All", "Christmas test", "2026-12-23 18:02:10", "23 Dec 26  18:02:10", "2026-12-25 05:00:00", "5020/100 250/3 250/2", 207},
  };
  return table;
}

// The macro has to be defined by the build as a string. base_path puts the slash after it.
inline std::string data_dir() { return KELVARON_BASE_SAMPLES; }

// The path a reader is given for a sample base of `set` on `day`.
inline std::string base_path(const std::string& set, int day, const std::string& base) {
  // No extension is added: for JAM and Squish a caller that wants one file appends .jhr or .sqd
  // itself, while for *.MSG the result is the folder. Day 2 of hpt-jam's fidotest gives
  // hpt-jam/day2/fidotest under the data folder.
  return data_dir() + "/" + set + "/day" + std::to_string(day) + "/" + base;
}

// Goes by a part of the set's name, so "hpt-jam" and "crashmail-jam" give the same kind. A name
// with neither word counts as *.MSG, a misspelt one included.
inline BaseKind kind_of(const std::string& set) {
  if (set.find("jam") != std::string::npos) return BaseKind::jam;
  if (set.find("squish") != std::string::npos) return BaseKind::squish;
  return BaseKind::msg;
}

inline std::string time_text(const std::optional<BaseTime>& t) {
  // An absent time becomes the empty string, which is also how the rows write a date that is not
  // there, so both cases compare as plain text.
  if (!t) return "";
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day, t->hour, t->minute,
                t->second);
  return b;
}

// "23 Dec 26  20:41:37" as "2026-12-23 20:41:37".
inline std::string fts_text(const std::string& s) {
  // Takes the fields by their fixed columns: day at 0, month at 3, year at 7, time from 11 on,
  // after two spaces. A text shorter than 11 characters makes substr throw.
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Stays 0 when no month name matches; the result then has "-00-" in it and equals no real date,
  // so the comparison fails visibly.
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (s.substr(3, 3) == months[i]) month = i + 1;
  }
  char b[32];
  // The century is fixed at 20, so "26" becomes 2026. The result has the same form as time_text,
  // which lets expect_rows compare the two as strings.
  std::snprintf(b, sizeof b, "20%s-%02d-%s %s", s.substr(7, 2).c_str(), month, s.substr(0, 2).c_str(),
                s.substr(11).c_str());
  return b;
}

// The message's kludge that begins with `name`, without it; empty when none.
inline std::string kludge(const BaseMessage& m, const std::string& name) {
  for (const std::string& k : m.kludges) {
    // rfind with position 0 can match just at the start, so this tests for a prefix. The first
    // match wins. Callers pass the colon and space too, as in "PATH: ", to get the bare value. A
    // kludge with nothing after its name gives the same empty string as none at all.
    if (k.rfind(name, 0) == 0) return k.substr(name.size());
  }
  return "";
}

// An abbreviated PATH ("5020/100 250/1 17") with each entry's net written out.
inline std::string expanded_path(const std::string& path) {
  std::istringstream in(path);
  // `net` lives outside the loop because an entry without a slash takes the net of the nearest
  // earlier entry that had one.
  std::string entry, net, out;
  while (in >> entry) {
    const std::size_t slash = entry.find('/');
    if (slash != std::string::npos) {
      // For "5020/100 250/1 17" the net is 5020, then 250; the bare 17 takes the latter, and the
      // result is "5020/100 250/1 250/17", the form the rows use.
      net = entry.substr(0, slash);
    } else {
      entry = net + "/" + entry;
    }
    // The separator goes before each entry but the first, so the result has no space at either end
    // to upset the comparison.
    out += (out.empty() ? "" : " ") + entry;
  }
  return out;
}

// The text bytes as the base of `kind` stores them, made again from what
// the reader gave: JAM's text holds no kludges; Squish's text part also its
// SEEN-BY and ^APATH lines; *.MSG's every kludge line.
inline std::size_t stored_size(BaseKind kind, const BaseMessage& m) {
  // JAM adds nothing to this, since its kludges are kept outside the text.
  std::size_t size = m.text.size();
  for (const std::string& k : m.kludges) {
    const bool seen_by = k.rfind("SEEN-BY:", 0) == 0;
    const bool path = k.rfind("PATH:", 0) == 0;
    // A PATH line costs 2 bytes beyond its characters, the ^A before it and the carriage return
    // after it; SEEN-BY has no ^A and costs 1. For the first fidotest message in hpt-squish that
    // is 154 + (32 + 1) + (23 + 2) = 212, the size in its row.
    if (kind == BaseKind::squish && (seen_by || path)) size += k.size() + (path ? 2 : 1);
    // Here the MSGID, PID and TZUTC lines count as well, each with a ^A and a carriage return: the
    // same message in hpt-msg has 28 + 34 + 13 bytes more than in Squish, 212 + 75 = 287.
    if (kind == BaseKind::msg) size += k.size() + (seen_by ? 1 : 2);
  }
  return size;
}

// The rows of `set`'s base `base` that day `day`'s copy holds.
inline std::vector<Row> rows_of(const std::string& set, const std::string& base, int day) {
  std::vector<Row> out;
  for (const Row& r : rows()) {
    // Day 2's copy also holds what was tossed on day 1, so the test is "up to this day": hpt-jam's
    // fidotest gives 4 rows for day 1 and 6 for day 2. The fields are C strings, but comparing
    // them with a std::string compares their characters.
    if (r.set == set && r.base == base && r.day <= day) out.push_back(r);
  }
  return out;
}

// Checks the messages read against the rows, in order.
inline void expect_rows(const std::vector<BaseMessage>& got, const std::vector<Row>& want) {
  // Ends this function when the counts differ, so the loop cannot index past the end of `want`.
  // The calling test goes on after it.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const BaseMessage& m = got[i];
    const Row& r = want[i];
    // Names the row in each failure below, as in "hpt-jam fidotest no. 3"; without it a mismatch
    // would not tell which message it was.
    SCOPED_TRACE(std::string(r.set) + " " + r.base + " no. " + std::to_string(r.number));
    const BaseKind kind = kind_of(r.set);
    EXPECT_EQ(m.number, r.number);
    EXPECT_EQ(m.from, r.from);
    EXPECT_EQ(m.to, r.to);
    EXPECT_EQ(m.subject, r.subject);
    // The text date is expected where there is one, because it keeps the odd second that the
    // binary stamp rounds away: for hpt-msg's message 3 the reader must give 20:41:37, not
    // 20:41:36.
    EXPECT_EQ(time_text(m.written), *r.written_text ? fts_text(r.written_text) : std::string(r.written_binary));
    EXPECT_EQ(time_text(m.arrived), r.arrived);
    EXPECT_EQ(expanded_path(kludge(m, "PATH: ")), r.path);
    // Shows that no byte was lost or added: text and kludges put together again must make up the
    // size the base stores.
    EXPECT_EQ(stored_size(kind, m), r.size);
    EXPECT_FALSE(m.deleted);
    EXPECT_NE(kludge(m, "MSGID: "), "");
    // Together with the next check this proves that the control lines were taken out of the text
    // and not just copied to the kludges.
    EXPECT_EQ(m.text.find('\x01'), std::string::npos);
    EXPECT_EQ(m.text.find("SEEN-BY:"), std::string::npos);
  }
}

// A temporary folder, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelvaron-bases-XXXXXX").string();
    // mkdtemp writes the unique name over the six X's, so it needs the string's own buffer, and
    // the path is stored after the call. Each object gets a folder of its own, which keeps tests
    // that run at the same time apart.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    // With an error code remove_all reports a failure there instead of throwing, which a
    // destructor must not do. A folder the test has already removed is no problem either.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // The reference is good for as long as the TempDir lives; the fixtures build their own strings
  // from it.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string read_bytes(const std::string& path) {
  // Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string, not
  // an error, so a wrong path shows up later, in the test that edits the bytes.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the bytes can be read back
  // by the next one. What the file held before is dropped.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads every message of a base, in batches of `limit` (0: at once), its
// files looked up in their directory kept open, as the import reads them.
inline BaseBatch read_all(BaseKind kind, const std::string& path, std::optional<BasePosition> after = std::nullopt,
                          std::size_t limit = 0) {
  // Made once per call and used for all its batches. It is declared outside the loop because the
  // options keep a pointer to it.
  BaseFolder folder;
  ReadOptions options;
  options.folder = &folder;
  options.batch_limit = limit;
  // Short, so that a test on a base that stays locked ends soon. Tests of the waiting itself call
  // read_base with a wait of their own.
  options.lock_wait = std::chrono::milliseconds(100);
  BaseBatch all;
  bool first = true;
  for (;;) {
    BaseBatch b = read_base(kind, path, after, options);
    // Whether the caller's position was still good is decided by the first batch. The later ones
    // continue from positions made in this loop, so their flag would say nothing about it.
    if (first) all.restarted = b.restarted;
    first = false;
    for (BaseMessage& m : b.messages) all.messages.push_back(std::move(m));
    // The last batch's position is the one returned, so a test can pass it back as `after` and see
    // just what was added since.
    all.position = b.position;
    all.missing = b.missing;
    // Each batch starts where the one before it ended; without this step the loop would read the
    // same messages again as long as `more` is set.
    after = b.position;
    if (!b.more) break;
  }
  return all;
}

// The sets of sample bases and the bases each holds on day 2.
struct SampleBase {
  // Both pointers refer to string literals in the table of rows(), so they stay good for the whole
  // run.
  const char* set;
  const char* base;
};
// Derives the list from the rows, in the order in which each base first appears. For JAM that is
// four bases of crashmail-jam, then five of hpt-jam, whose dupes has no counterpart in the other
// set.
inline std::vector<SampleBase> bases_of(BaseKind kind) {
  std::vector<SampleBase> out;
  for (const Row& r : rows()) {
    if (kind_of(r.set) != kind) continue;
    bool seen = false;
    // Wrapped in std::string to compare characters: equal literals need not share one address, so
    // comparing the pointers could list a base twice.
    for (const SampleBase& s : out) seen = seen || (std::string(s.set) == r.set && std::string(s.base) == r.base);
    if (!seen) out.push_back({r.set, r.base});
  }
  return out;
}

}  // namespace kelvaron::sample_bases
