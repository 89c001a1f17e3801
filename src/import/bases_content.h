// What a counted message gives the history's content tables: its poster
// (decoded to UTF-8), the poster's address, subject, software, the bytes of
// its text and quoted lines, and when it was written.
#pragma once

#include <string>
#include <string_view>

#include "bases/message_base.h"
#include "history/content_day.h"

namespace kelvaron {

// The message of `area` as the content tables keep it.
//  - names and subject decoded through the CHRS (or CHARSET) kludge; without
//    one, text that is UTF-8 stays as it is and other text is taken as
//    CP437, the charset of messages that name none;
//  - software: the PID kludge, else the tearline's first word and version;
//  - text bytes: the lines of the text (their line ends included) up to the
//    tearline or Origin line; quoted bytes: those of them that quote
//    (" AB> ...", "> ...").
PostedMessage posted_message(const BaseMessage& message, std::string_view area);

// `bytes` in the charset a CHRS kludge names ("LATIN-1 2", "CP866 2",
// "IBMPC 2", "UTF-8 4"), as UTF-8.
std::string to_utf8(std::string_view bytes, std::string_view chrs);

// True for a quoted line: a '>' after at most two blanks and five letters,
// digits or '_' (the quoted writer's initials: " AB> ", "JS>", ">").
bool quoted_line(std::string_view line);

}  // namespace kelvaron
