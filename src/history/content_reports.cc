/*
 * Turns the history's content figures into one listing, as a text table or as CSV. compose_content
 * fixes the window of days, runs the query that belongs to the chosen list and brings its result
 * into a Table, whatever its kind, so that only put_text_table and put_csv know about layout. A
 * Table carries its totals beside its lines, because a limit may leave lines out while shares and
 * the total row still refer to the whole. The rest are small helpers that append to one output
 * string, which the caller gets back whole.
 */
#include "history/content_reports.h"

#include <algorithm>
#include <numeric>

#include "history/content_query.h"
#include "history/csv.h"
#include "history/top.h"
#include "platform/failure.h"
#include "platform/text.h"
#include "reports/report_file.h"

namespace kelvaron {

namespace {

constexpr std::string_view kSeparator = "                                     ------";
// The columns of each layout in put_text_table add up to this: 31+20+8+12+7 for quoters,
// 31+20+8+7+12 for posters, 62+8+8 for the others. A change here needs new column widths there.
constexpr std::size_t kWidth = 78;

// Indexed by the weekday number of the hour grid, 0 for Sunday; clock_table uses one number for
// both.
constexpr const char* kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// The week as the weekly report counts it: Monday first.
constexpr int kWeekOrder[7] = {1, 2, 3, 4, 5, 6, 0};

struct ListNames {
  ContentList list;
  const char* name;
  const char* title;  // the header's title
  const char* key;    // the first column's heading
};

// One entry for each ContentList value, found by searching, so the order here is free. A list
// without an entry would be shown under the names of the first one.
constexpr ListNames kLists[] = {
    {ContentList::posters, "posters", "Busiest Posters", "Poster"},
    {ContentList::subjects, "subjects", "Busiest Subjects", "Subject"},
    {ContentList::quoters, "quoters", "Most Quoting Posters", "Poster"},
    {ContentList::software, "software", "Software in Use", "Software"},
    {ContentList::hours, "hours", "Messages per Hour", "Hour written"},
    {ContentList::weekdays, "weekdays", "Messages per Weekday", "Weekday written"},
};

const ListNames& names_of(ContentList list) {
  for (const ListNames& n : kLists) {
    if (n.list == list) return n;
  }
  return kLists[0];
}

std::string days_text(int days) { return std::to_string(days) + (days == 1 ? " day" : " days"); }

// An odd number of spare places is rounded up to the left: 9 bytes get 35 spaces, 10 get 34. Text
// of 78 bytes or more is neither padded nor cut. Bytes are counted here, not characters, so UTF-8
// text lands a little further left.
std::string centred(std::string_view text) {
  return std::string(text.size() < kWidth ? (kWidth + 1 - text.size()) / 2 : 0, ' ') + std::string(text);
}

// UTF-8 bytes of the form 10xxxxxx belong to the character before them; put_column copies them
// without counting.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// A name in a column of `width` characters (UTF-8 counted by characters):
// control bytes escaped as top escapes them, cut to leave one space,
// padded.
void put_column(std::string& out, std::string_view name, std::size_t width) {
  const std::string text = escape_control_bytes(name);
  std::size_t chars = 0;
  for (const char c : text) {
    if (!continuation(c)) {
      // Tested only where a character begins, so a cut never splits one. A width of 31 lets 30
      // characters through, which leaves at least one space for the padding below.
      if (chars + 1 >= width) break;
      ++chars;
    }
    out += c;
  }
  out.append(width - chars, ' ');
}

// Text wider than its column is not cut: a figure stays whole and pushes the rest of the row to
// the right.
void put_right(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

void put_count(std::string& out, std::int64_t v, std::size_t width) { put_right(out, std::to_string(v), width); }

std::string shown(std::string_view name, const char* when_empty) {
  return name.empty() ? when_empty : std::string(name);
}

// Hour 7 gives "07:00-07:59". put_csv takes the first two characters as the hour, so the text must
// begin with two digits.
std::string hour_text(int hour) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:00-%02d:59", hour, hour);
  return text;
}

// The areas named, each once as first named (an area named twice, in
// either case, is counted once).
std::string areas_caption(const std::vector<std::string>& areas) {
  if (areas.empty()) return "All areas";
  std::vector<std::string> named;
  for (const std::string& a : areas) {
    const auto same = [&a](const std::string& n) { return equal_ignoring_ascii_case(n, a); };
    if (std::find_if(named.begin(), named.end(), same) == named.end()) named.push_back(a);
  }
  // Singular or plural goes by the names left after duplicates are dropped: "GENERAL" and
  // "general" give "Area GENERAL".
  std::string out = named.size() == 1 ? "Area " : "Areas ";
  for (std::size_t i = 0; i < named.size(); ++i) out += (i ? ", " : "") + escape_control_bytes(named[i]);
  return out;
}

// The rows of a table: the first column's text, the messages, and for
// posters the address and the bytes.
struct Line {
  std::string name;
  std::string address;
  std::int64_t msgs = 0;
  std::int64_t text_bytes = 0;
  std::int64_t quoted_bytes = 0;
};

struct Table {
  std::vector<Line> lines;
  std::int64_t msgs = 0, text_bytes = 0, quoted_bytes = 0;
  std::int64_t count = 0;  // of all the keys, listed or not
};

// The totals are taken from the ranking, not added up from its rows, which the limit may have cut.
Table poster_table(const Ranking<PosterTotal>& r) {
  Table t{{}, r.msgs, r.text_bytes, r.quoted_bytes, r.count};
  for (const PosterTotal& p : r.rows) t.lines.push_back(Line{p.name, p.address, p.msgs, p.text_bytes, p.quoted_bytes});
  return t;
}

Table named_table(const Ranking<NamedTotal>& r, const char* when_empty, bool csv) {
  Table t{{}, r.msgs, 0, 0, r.count};
  for (const NamedTotal& n : r.rows) t.lines.push_back(Line{csv ? n.name : shown(n.name, when_empty), {}, n.msgs, 0, 0});
  return t;
}

// Hours or weekdays, in their order, or the busiest `limit` of them.
Table clock_table(const HourGrid& g, ContentList list, std::optional<std::size_t> limit) {
  // The grid is indexed by weekday, then hour: an hour's row adds that hour over the weekdays, a
  // weekday's row adds its hours.
  Table t;
  if (list == ContentList::hours) {
    for (int h = 0; h < 24; ++h) {
      std::int64_t n = 0;
      for (const auto& day : g) n += day[static_cast<std::size_t>(h)];
      t.lines.push_back(Line{hour_text(h), {}, n, 0, 0});
    }
  } else {
    for (const int d : kWeekOrder) {
      const auto& day = g[static_cast<std::size_t>(d)];
      t.lines.push_back(Line{kWeekdays[d], {}, std::accumulate(day.begin(), day.end(), std::int64_t{0}), 0, 0});
    }
  }
  // Totals come before the cut below. With 100 messages and a limit of 1, a busiest hour of 40
  // still shows 40.00 percent above a total of 100.
  for (const Line& l : t.lines) {
    t.msgs += l.msgs;
    t.count += l.msgs != 0 ? 1 : 0;
  }
  if (limit) {
    // Stable, so that rows with equal counts keep the order of the clock or the week.
    std::stable_sort(t.lines.begin(), t.lines.end(), [](const Line& a, const Line& b) { return a.msgs > b.msgs; });
    if (t.lines.size() > *limit) t.lines.resize(*limit);
  }
  return t;
}

void put_text_table(std::string& out, ContentList list, const Table& t, const std::string& total_label) {
  const bool posters = list == ContentList::posters || list == ContentList::quoters;
  const std::string key = names_of(list).key;
  if (list == ContentList::quoters) {
    // Poster 31, address 20, messages 8, text bytes 12, quoted share 7.
    std::string head;
    put_column(head, key, 31);
    put_column(head, "Address", 20);
    head += "    Msgs  Text bytes Quoted";
    put_line(out, head);
    put_rule(out, kWidth);
    for (const Line& l : t.lines) {
      put_column(out, l.name, 31);
      put_column(out, l.address, 20);
      put_count(out, l.msgs, 8);
      put_count(out, l.text_bytes, 12);
      // The share is of this poster's own text, unlike the percent column of the other lists,
      // which is a share of the table's messages.
      put_right(out, percent_text(l.quoted_bytes, l.text_bytes) + "%", 7);
      out += "\r\n";
    }
    put_rule(out, kWidth);
    put_column(out, total_label, 51);
    put_count(out, t.msgs, 8);
    put_count(out, t.text_bytes, 12);
    put_right(out, percent_text(t.quoted_bytes, t.text_bytes) + "%", 7);
    out += "\r\n";
    return;
  }
  if (posters) {
    // Poster 31, address 20, messages 8, share 7, text bytes 12.
    std::string head;
    put_column(head, key, 31);
    put_column(head, "Address", 20);
    head += "    Msgs      %  Text bytes";
    put_line(out, head);
  } else {
    std::string head;
    put_column(head, key, 62);
    head += "    Msgs       %";
    put_line(out, head);
  }
  put_rule(out, kWidth);
  // Used for the rows and the total row alike, so both keep the same columns. The total row passes
  // t.msgs itself and so shows 100.00, or 0.00 when there are no messages.
  const auto put_counts = [&out, &t, posters](std::int64_t msgs, std::int64_t text_bytes) {
    put_count(out, msgs, 8);
    put_right(out, percent_text(msgs, t.msgs), posters ? 7 : 8);
    if (posters) put_count(out, text_bytes, 12);
    out += "\r\n";
  };
  for (const Line& l : t.lines) {
    if (posters) {
      put_column(out, l.name, 31);
      put_column(out, l.address, 20);
    } else {
      put_column(out, l.name, 62);
    }
    put_counts(l.msgs, l.text_bytes);
  }
  put_rule(out, kWidth);
  put_column(out, total_label, posters ? 51 : 62);
  put_counts(t.msgs, t.text_bytes);
}

// Writes the heading and the rows but no total row. Names and addresses go through put_csv_field
// since they may hold commas or quotes; the numbers cannot.
void put_csv(std::string& out, ContentList list, const Table& t) {
  switch (list) {
    case ContentList::posters: out += "poster,address,msgs,text_bytes,quoted_bytes\r\n"; break;
    case ContentList::quoters: out += "poster,address,msgs,text_bytes,quoted_bytes,quoted_percent\r\n"; break;
    case ContentList::subjects: out += "subject,msgs\r\n"; break;
    case ContentList::software: out += "software,msgs\r\n"; break;
    case ContentList::hours: out += "hour,msgs\r\n"; break;
    case ContentList::weekdays: out += "weekday,msgs\r\n"; break;
  }
  const bool posters = list == ContentList::posters || list == ContentList::quoters;
  for (const Line& l : t.lines) {
    put_csv_field(out, list == ContentList::hours ? l.name.substr(0, 2) : l.name);
    if (posters) {
      out += ',';
      put_csv_field(out, l.address);
    }
    out += ',' + std::to_string(l.msgs);
    if (posters) out += ',' + std::to_string(l.text_bytes) + ',' + std::to_string(l.quoted_bytes);
    if (list == ContentList::quoters) out += ',' + percent_text(l.quoted_bytes, l.text_bytes);
    out += "\r\n";
  }
}

}  // namespace

const char* content_list_name(ContentList list) { return names_of(list).name; }

// The name must match exactly, case included.
std::optional<ContentList> content_list_of(std::string_view name) {
  for (const ListNames& n : kLists) {
    if (name == n.name) return n.list;
  }
  return std::nullopt;
}

std::string percent_text(std::int64_t part, std::int64_t whole) {
  if (whole <= 0 || part < 0) return "0.00";
  // Hundredths of a percent in integers; counts past 2^49 lose low bits
  // that no two decimals show, so that part * 10000 stays in range.
  auto num = static_cast<std::uint64_t>(std::min(part, whole));
  auto den = static_cast<std::uint64_t>(whole);
  while (den >= (std::uint64_t{1} << 49)) {
    num >>= 1;
    den >>= 1;
  }
  num *= 10000u;
  std::uint64_t hundredths = num / den;
  const std::uint64_t rest = num % den;
  // The same as 2 * rest >= den. For 2 of 3, 20000 / 3 is 6666 with rest 2, and 2 >= 1 makes it
  // 6667, "66.67"; for 1 of 3 the rest 1 is below 2 and "33.33" stays.
  if (rest >= den - rest) ++hundredths;
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned long long>(hundredths % 100));
  return text;
}

std::string compose_content(HistoryDb& db, const ContentOptions& o) {
  const std::optional<Window> w = content_window(db, o.days);
  if (!w) throw Failure("cannot list", db.path(), "the history holds no day yet");
  ContentFilter f{*w, o.areas, AreaMatch::any_case};
  const std::size_t limit = o.limit.value_or(kContentLimit);
  Table t;
  switch (o.list) {
    case ContentList::posters: t = poster_table(poster_ranking(db, f, limit)); break;
    case ContentList::quoters: t = poster_table(quoter_ranking(db, f, limit, o.min_msgs)); break;
    case ContentList::subjects: t = named_table(subject_ranking(db, f, limit), "(no subject)", o.csv); break;
    case ContentList::software: t = named_table(software_ranking(db, f, limit), "(not named)", o.csv); break;
    case ContentList::hours:
    // The limit goes on as given, without the default of 20, since no limit here means every hour
    // or weekday in order.
    case ContentList::weekdays: t = clock_table(hour_grid(db, f), o.list, o.limit); break;
  }
  std::string out;
  if (o.csv) {
    put_csv(out, o.list, t);
    return out;
  }
  put_header(out, centred(names_of(o.list).title));
  put_line(out, window_caption(o.days, *w));
  put_line(out, kSeparator);
  put_line(out, centred(areas_caption(o.areas)));
  put_line(out, "");
  // The count is of the keys, not of the lines shown: 20 lines out of 312 posters still give
  // "Total of the 7 days: 312 posters". Hours and weekdays carry no count.
  std::string label = "Total of the " + days_text(o.days);
  if (o.list == ContentList::quoters) {
    label = "All posters, " + days_text(o.days);
  } else if (o.list != ContentList::hours && o.list != ContentList::weekdays) {
    const char* noun = o.list == ContentList::posters ? " poster" : o.list == ContentList::subjects ? " subject" : " program";
    label += ": " + std::to_string(t.count) + noun + (t.count == 1 ? "" : "s");
  }
  put_text_table(out, o.list, t, label);
  if (o.list == ContentList::quoters) {
    put_line(out, "");
    put_line(out, "Posters with " + std::to_string(o.min_msgs) + (o.min_msgs == 1 ? " message" : " messages") +
                      " or more; quoted: the share of their text in quoted lines.");
  }
  put_line(out, "");
  return out;
}

}  // namespace kelvaron
