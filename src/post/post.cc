/*
 * Turns texts into the messages of a post and packs them. post_parts converts each text and splits
 * it by the room left once text_overhead is taken off; post_packet later adds serials, time and
 * names. The measuring and the writing both start from echo_of, so the measured size fits what is
 * written.
 */
#include "post/post.h"

#include <cstdio>
#include <cstdlib>

#include "post/message.h"

namespace kelvaron {

namespace {

EchoText echo_of(const PostOptions& o) {
  EchoText e;
  e.area = o.area;
  e.address = o.from_address;
  e.pid = kProgramId;
  e.charset = o.charset;
  // Both callers set their own offset after this.
  e.utc_offset = "0000";
  e.origin = in_charset(o.origin, o.charset, "--origin", 0);
  return e;
}

}  // namespace

std::string utc_offset_text(int minutes) {
  char buf[16];
  // The sign is written apart, since -30 / 60 is 0 and would lose it: -30 gives "-0030".
  std::snprintf(buf, sizeof buf, "%s%02d%02d", minutes < 0 ? "-" : "", std::abs(minutes) / 60, std::abs(minutes) % 60);
  return buf;
}

std::size_t text_overhead(const PostOptions& o) {
  EchoText e = echo_of(o);
  e.utc_offset = "-0000";  // the longest
  return echo_text(e, 0, "").size();
}

std::vector<PostPart> post_parts(const PostOptions& o, const std::vector<PostText>& texts) {
  const bool utf8 = o.charset == Charset::utf8;
  const std::size_t overhead = text_overhead(o);
  // The test comes first because the unsigned difference could wrap. 2 is the least split_parts
  // can work with.
  const std::size_t room = o.max_size > overhead + 2 ? o.max_size - overhead : 2;
  std::vector<PostPart> out;
  for (const PostText& t : texts) {
    std::vector<std::string> lines;
    lines.reserve(t.lines.size());
    for (std::size_t i = 0; i < t.lines.size(); ++i) lines.push_back(in_charset(t.lines[i], o.charset, t.name, i + 1));
    // subject_of gets the lines as UTF-8; the converted ones would go through in_charset a second
    // time.
    const std::string subject =
        o.subject ? in_charset(*o.subject, o.charset, "--subject", 0) : in_charset(subject_of(t.lines), o.charset, t.name, 0);
    std::vector<std::string> bodies = split_parts(lines, room, utf8);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      // Parts are numbered here, once the split has given their count.
      out.push_back(PostPart{part_subject(subject, i + 1, bodies.size(), utf8, kMaxSubjectBytes), std::move(bodies[i])});
    }
  }
  return out;
}

std::string post_packet(const PostOptions& o, const std::vector<PostPart>& parts, std::uint32_t first_serial,
                        const PacketTime& time, int utc_offset_minutes) {
  EchoText e = echo_of(o);
  e.utc_offset = utc_offset_text(utc_offset_minutes);
  const std::string from_name = in_charset(o.from_name, o.charset, "--from", 0);
  const std::string to_name = in_charset(o.to_name, o.charset, "--to", 0);
  std::vector<PackedMessage> messages;
  messages.reserve(parts.size());
  std::uint32_t serial = first_serial;
  for (const PostPart& p : parts) {
    messages.push_back(PackedMessage{o.from_address, o.to_address, time, to_name, from_name, p.subject,
                                     echo_text(e, serial++, p.body)});
  }
  return packet_bytes(PacketHeader{o.from_address, o.to_address, time, o.password}, messages);
}

}  // namespace kelvaron
