// How one message of a base counts: for which area, as what (received
// from a link, written on the node, a duplicate, or not at all), from which
// link, and to which links it was passed on.
#pragma once

#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bases/message_base.h"
#include "import/bases_setup.h"

namespace kelvaron {

enum class MessageCount {
  nothing,       // deleted, or in BAD for another reason than a duplicate
  received,      // echomail that came in (from `link` when it is known)
  written_here,  // written on the node itself: sent, not received
  duplicate,     // a duplicate of `area`, from `link` when it is known
};

struct MessageVerdict {
  MessageCount count = MessageCount::nothing;
  std::string area;                  // the area it counts for
  std::string link;                  // the link it came from, as the summary log writes it; empty when unknown
  std::vector<std::string> sent_to;  // the links it was passed on to (from its SEEN-BY)
  bool operator==(const MessageVerdict&) const = default;
};

// The node as the rules see it.
struct NodeAddresses {
  std::vector<FtnAddress> own;    // not empty
  std::vector<FtnAddress> links;
  // The places in `links` of the links that are no points, by net and
  // node, made by index_links for a node with many links (a hub has
  // hundreds); while it is empty the links are searched one by one.
  std::vector<std::pair<std::uint64_t, std::size_t>> links_by_node;
};

// Fills `node.links_by_node` from its links, as they are now.
void index_links(NodeAddresses& node);

// The verdict on `message`, read from `base`. `area_of_tag` gives the
// configured spelling of an area a duplicate names (nothing when it is not
// configured: the name as written then).
//  - the link: the last PATH entry that is not one of the node's own
//    addresses, completed with the links' zones (else the node's); without
//    one, a message whose origin (MSGID, else the Origin line) is a point of
//    the node came from that point, one of the node's own addresses was
//    written here, any other came from a link not known;
//  - sent: each link in its SEEN-BY other than the one it came from;
//  - hpt's dupe area: a duplicate of the area its AREA line names;
//    CrashMail's BAD: a duplicate when it says "ERROR:Duplicate message",
//    else nothing; hpt's BAD: nothing.
MessageVerdict judge_message(const BaseMessage& message, const BaseArea& base, const NodeAddresses& node,
                             const std::function<std::optional<std::string>(std::string_view)>& area_of_tag);

// The value of the first kludge `name` ("MSGID", "PID", "CHRS"...), the
// text after its colon and blanks; nothing when the message has none.
std::optional<std::string_view> kludge_value(const BaseMessage& message, std::string_view name);

// The address of the message's origin: the MSGID's, else the Origin line's.
std::optional<FtnAddress> origin_of(const BaseMessage& message);

// The PATH or SEEN-BY entries of `lines` (abbreviated 2D, "250/5 1 17"),
// expanded to net/node with zone 0.
std::vector<FtnAddress> two_d_entries(const std::vector<std::string_view>& lines);

}  // namespace kelvaron
