// What the messages of one import of message bases showed, as the history's
// content tables keep it: per message its area, poster, subject, software,
// the bytes of its text and of its quoted lines, and when it was written.
// The import fills it from the bases; the history records it per day and
// area (posters, subjects, software, hours and weekdays).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaron {

struct PostedMessage {
  std::string area;          // the area's tag, as in the statistics files
  std::string poster;        // the From name, UTF-8 (decoded through CHRS/CHARSET)
  std::string address;       // the poster's address (MSGID, else the Origin line); empty when unknown
  std::string subject;       // UTF-8, as written ("Re:" folding is the history's)
  std::string software;      // PID kludge, else the tearline's first word and version; empty when none
  std::uint32_t text_bytes = 0;    // bytes of text, kludges, tearline, origin and SEEN-BY left out
  std::uint32_t quoted_bytes = 0;  // bytes of quoted lines among them
  // When it was written (the message's own date): for hours and weekdays.
  int written_day = 0;       // YYYYMMDD, 0 when the message has no valid date
  int written_hour = 0;      // 0..23
  int written_weekday = 0;   // 0 = Sunday .. 6 = Saturday
};

// The messages an import counted for one day.
struct ContentDay {
  int day = 0;  // YYYYMMDD: the day the import counted them for
  std::string counted_at;  // "YYYY-MM-DD HH:MM:SS", universal time; empty: when it is recorded
  std::vector<PostedMessage> messages;
};

}  // namespace kelvaron
