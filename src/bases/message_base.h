// A message base's messages as the importer of bases reads them, whatever
// the kind (JAM, Squish, *.MSG): the header's fields, the kludges wherever
// the base keeps them, and the text without them. Each kind's reader fills
// it; the importer decides from it which day, link and figures a message
// gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvaron {

enum class BaseKind { jam, squish, msg };

// A moment as the base keeps it, in the node's own time (no time zone).
struct BaseTime {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct BaseMessage {
  std::uint64_t number = 0;      // message number (JAM MessageNumber, Squish UMSGID or else its place, N of N.msg)
  std::string from;              // the header's names and subject, bytes as stored (no NUL)
  std::string to;
  std::string subject;
  std::string origin_address;    // the header's addresses as "Z:N/F.P" (".P" only for a point; *.MSG keeps
                                 // only "N/F"); empty when the base keeps none
  std::string destination_address;
  std::optional<BaseTime> written;    // date written, as the base keeps it
  std::optional<BaseTime> arrived;    // when the tosser put it into the base, where the base keeps that
  // Kludge lines without their ^A and line end, in the order found:
  // "MSGID: 2:5020/100 676a1001", "PID: ...", "CHRS: LATIN-1 2", "PATH: 250/5 1 17",
  // "SEEN-BY: 250/1 2 17"; a JAM subfield becomes the line its kludge would be.
  std::vector<std::string> kludges;
  // The body with CR line ends as stored, kludge lines (^A...), SEEN-BY and
  // PATH lines taken out; tearline and Origin line kept.
  std::string text;
  bool deleted = false;          // marked deleted in the base (not counted)
};

}  // namespace kelvaron
