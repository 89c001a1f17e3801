// Recording what an import of message bases showed (a ContentDay) into the
// history's content tables, once: the day's figures and the import's
// identity go in in one transaction, and the bytes that carry the day
// through the node directory's journal make it again after a kill.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/content_day.h"
#include "history/database.h"
#include "platform/journal.h"

namespace kelvaron {

// The journal's name for a content day on its way into the history.
inline constexpr const char* kContentChangeKind = "history-content";

// A subject with its replies' prefixes taken off ("Re:", "RE: Re^2:", any
// case, spaces around them), and spaces at both ends: the form by which
// the history counts subjects.
std::string fold_subject(std::string_view subject);

std::string encode_content_day(const ContentDay& day);
// Nothing when the bytes are not a whole, undamaged encoding.
std::optional<ContentDay> decode_content_day(std::string_view bytes);

// Adds the day's figures per area to the content tables in the open
// transaction of `db` (several imports of one day add up), with `run` as the
// import's identity. An area, poster, subject or software the history does
// not hold yet is added. Messages without a valid date written count for
// everything but the hours and weekdays.
void record_content_day(HistoryDb& db, const ContentDay& day, std::string_view run);

// True when the history holds the content day of import `run`.
bool holds_content_run(HistoryDb& db, std::string_view run);

// The change an import hands the journal's commit for its content day, in
// the open transaction of `db` (which must outlive the commit): recorded
// while the files go to the disk, committed after the commit point, made
// again by the next program when the import was killed in between.
TransactionalChange content_day_change(HistoryDb& db, ContentDay day);

// The journal's redo of a content day: recorded unless the history holds
// `run`; a history that is no longer there takes nothing.
void redo_content_day(const std::string& target, const std::string& run, std::string_view redo);

}  // namespace kelvaron
