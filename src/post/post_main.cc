/*
 * Runs the posting command from its arguments to a packet in the outbound directory. parse gathers
 * the options and checks them once all are known, and carry_out then works in a fixed order: the
 * tosser's configuration, the texts, the lock and journal, the serials, the packet. Bad options
 * and texts are refused before serials are spent, and the serials are committed before the packet
 * is published. Wrong usage is thrown as UsageError and other faults as Failure, from inside the
 * function handed to run_tool_command. The clock comes in as an argument, so one reading serves
 * the whole run.
 */
#include "post/post_main.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "history/recording.h"
#include "platform/command_line.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/new_file.h"
#include "platform/text.h"
#include "post/message.h"
#include "post/post.h"
#include "post/serial.h"
#include "post/tosser_config.h"

namespace kelvaron {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kLockWaitSeconds = 60;
constexpr std::size_t kMinMaxSize = 512;
constexpr std::size_t kMaxMaxSize = std::size_t{16} << 20;
constexpr std::size_t kMaxAreaBytes = 60;
// The whole line's length, with " * Origin: " and the address, not the option's text alone.
constexpr std::size_t kMaxOriginLine = 79;
constexpr unsigned kNameTries = 1000;
constexpr const char* kStandardInput = "standard input";

// The version is also in kProgramId and in the packet's revision bytes; a new one has to be set in
// each.
constexpr const char* kVersion = "kelvaron-post (Kelvaron) 1.00\n";

// The defaults written out here come from PostOptions and Command, and the text does not follow if
// they change.
constexpr const char* kHelp =
    "Usage: kelvaron-post --area NAME --from-address ADDRESS [OPTION]... [FILE]...\n"
    "Post text files (the reports, the history's tables) as echomail into one\n"
    "area: one packet with a message per file, or per part of a long one, for the\n"
    "tosser to toss. With no FILE, or FILE -, standard input is posted.\n"
    "\n"
    "      --area NAME          the echo area (its tag)\n"
    "      --from-address ADDR  the node's address, ZONE:NET/NODE[.POINT]\n"
    "      --to-address ADDR    the packet's destination (default the node itself,\n"
    "                           whose toss takes the messages in and sends them on)\n"
    "      --from NAME          the sender (default Kelvaron)\n"
    "      --to NAME            the recipient (default All)\n"
    "      --subject TEXT       the subject (default each report's title and period)\n"
    "      --origin TEXT        the origin line's text\n"
    "                           (default Echomail traffic statistics)\n"
    "      --charset NAME       CP437 (the default), CP866, LATIN-1 or UTF-8\n"
    "      --max-size BYTES     the longest message text; a longer file is split\n"
    "                           at line ends into parts (1/3), (2/3)... (default\n"
    "                           16000)\n"
    "      --password TEXT      the packet password (up to 8 characters)\n"
    "      --outbound DIR       where the packet goes: the directory the tosser\n"
    "                           tosses (default the current directory)\n"
    "      --config FILE        the tosser's fidoconfig or CrashMail prefs: the\n"
    "                           area must be one it carries, the address one of its\n"
    "                           own\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "Run it in the node directory: the last message serial is kept in\n"
    "kelvaron-post.serial there.\n"
    "\n"
    "Exit status: 0 posted, 1 a failure (one line on standard error, nothing\n"
    "posted), 2 a usage error.\n";

// `post` goes on to the posting code; the rest stays with carry_out. `files` does not leave parse
// empty, which puts "-" there.
struct Command {
  PostOptions post;
  std::optional<std::string> config;
  std::string outbound = ".";
  std::vector<std::string> files;
};

// The packet range is asked for because these numbers go into 16-bit fields.
FtnAddress address_option(const std::string& option, const std::string& value) {
  const std::optional<FtnAddress> a = parse_ftn_address(value, AddressRange::packet);
  if (!a) throw UsageError{option + " takes an address ZONE:NET/NODE[.POINT], not '" + value + "'"};
  return *a;
}

// A text option as the packet will hold it: checked, in the charset, at most
// `limit` bytes there.
void check_text(const std::string& option, const std::string& value, Charset charset, std::size_t limit,
                std::size_t taken = 0) {
  if (value.find_first_not_of(' ') == std::string::npos) throw UsageError{option + " is empty"};
  // This has to precede the conversion, which expects well-formed UTF-8: with line_fault passed,
  // what is left to refuse is a character the charset lacks.
  if (const std::string why = line_fault(value); !why.empty()) throw UsageError{option + " " + why};
  const Converted c = convert_from_utf8(value, charset);
  if (c.unrepresentable_at) {
    throw UsageError{option + " holds a character that " + std::string(charset_name(charset)) + " cannot hold"};
  }
  // Length is counted after conversion, in the bytes the packet holds: a Cyrillic letter of two
  // UTF-8 bytes is one in CP866. `taken` is what surrounds the value on its line.
  if (c.bytes.size() + taken > limit) {
    throw UsageError{option + " is too long: at most " + std::to_string(limit - taken) + " bytes in " +
                     std::string(charset_name(charset))};
  }
}

Command parse(const std::vector<std::string>& args) {
  Command c;
  // Optional, so that an option not given can be told from one given as empty.
  std::optional<std::string> area, from_address, to_address;
  bool to_stdin = false;
  static constexpr LongOption kOptions[] = {
      {"area", true},   {"from-address", true}, {"to-address", true}, {"from", true},
      {"to", true},     {"subject", true},      {"origin", true},     {"charset", true},
      {"max-size", true}, {"password", true},   {"outbound", true},   {"config", true},
  };
  using Item = CommandLineItem;
  for (const Item& item : read_command_line(args, kOptions, false)) {
    const std::string& a = item.text;
    // Called by the options that take a value, so unknown options and operands are not reported as
    // lacking one.
    const auto value = [&]() -> const std::string& {
      if (item.kind == Item::Kind::missing_value) throw UsageError{"'" + a + "' needs a value"};
      return item.value;
    };
    if (item.kind == Item::Kind::unknown) {
      throw UsageError{"unknown option '" + a + "'"};
    } else if (item.kind == Item::Kind::operand) {
      if (a == "-") {
        // Standard input is read to its end the first time, so a second "-" would find nothing
        // left.
        if (to_stdin) throw UsageError{"standard input (-) can be posted once"};
        to_stdin = true;
      }
      c.files.push_back(a);
    } else if (a == "--area") {
      area = value();
    } else if (a == "--from-address") {
      from_address = value();
    } else if (a == "--to-address") {
      to_address = value();
    } else if (a == "--from") {
      c.post.from_name = value();
    } else if (a == "--to") {
      c.post.to_name = value();
    } else if (a == "--subject") {
      c.post.subject = value();
    } else if (a == "--origin") {
      c.post.origin = value();
    } else if (a == "--charset") {
      const std::optional<Charset> charset = charset_named(value());
      if (!charset) throw UsageError{"--charset takes CP437, CP866, LATIN-1 or UTF-8"};
      c.post.charset = *charset;
    } else if (a == "--max-size") {
      const std::string& v = value();
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // The whole value must be digits, so "16000x" fails on `end`, and a number too large for
      // size_t fails on `ec`.
      if (ec != std::errc() || end != v.data() + v.size() || n < kMinMaxSize || n > kMaxMaxSize) {
        throw UsageError{"--max-size takes a number of bytes from " + std::to_string(kMinMaxSize) + " to " +
                         std::to_string(kMaxMaxSize)};
      }
      c.post.max_size = n;
    } else if (a == "--password") {
      c.post.password = value();
    } else if (a == "--outbound") {
      c.outbound = value();
    } else if (a == "--config") {
      c.config = value();
    }
  }
  if (!area) throw UsageError{"give the area (--area NAME)"};
  if (!from_address) throw UsageError{"give the node's address (--from-address ZONE:NET/NODE[.POINT])"};
  if (area->empty() || area->size() > kMaxAreaBytes) {
    throw UsageError{"--area takes a tag of 1 to " + std::to_string(kMaxAreaBytes) + " characters"};
  }
  for (const char ch : *area) {
    // Bytes from 0x80 up fail on either side: below the space where char is signed, above '~'
    // where it is not.
    if (ch <= ' ' || ch > '~') throw UsageError{"--area takes a tag of visible ASCII characters, no spaces"};
  }
  c.post.area = *area;
  c.post.from_address = address_option("--from-address", *from_address);
  c.post.to_address = to_address ? address_option("--to-address", *to_address) : c.post.from_address;
  // The texts are checked after the loop because --charset may come after them, and both their
  // length and what they can hold depend on it.
  const Charset cs = c.post.charset;
  check_text("--from", c.post.from_name, cs, kMaxNameBytes);
  check_text("--to", c.post.to_name, cs, kMaxNameBytes);
  if (c.post.subject) check_text("--subject", *c.post.subject, cs, kMaxSubjectBytes);
  // With an address of 8 bytes the empty origin line takes 22, which leaves 57 of the 79 for the
  // text.
  check_text("--origin", c.post.origin, cs, kMaxOriginLine, origin_line("", c.post.from_address).size());
  // The password is put in the packet as given, not converted, so its limit counts the bytes
  // typed. An empty one means none.
  if (c.post.password.size() > kMaxPasswordBytes || !line_fault(c.post.password).empty()) {
    throw UsageError{"--password takes up to " + std::to_string(kMaxPasswordBytes) + " characters"};
  }
  if (c.outbound.empty()) throw UsageError{"--outbound takes a directory"};
  if (c.config && c.config->empty()) throw UsageError{"--config takes a file"};
  if (c.files.empty()) c.files.push_back("-");
  return c;
}

std::string read_standard_input() {
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
      // A signal cut the call short before it read anything, so it is made again.
      if (errno == EINTR) continue;
      // Saved at once: building the message could change errno.
      const int err = errno;
      throw Failure("cannot read", kStandardInput, errno_text(err), err);
    }
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

// The packet's name for an attempt: eight hex digits, as tossers want them,
// scrambled from the first serial so that they do not run with the clock
// like the names other programs give their packets.
std::string packet_name(std::uint32_t first_serial, unsigned attempt) {
  // Unsigned arithmetic wraps at 32 bits. An odd multiplier and the shifted xor each map different
  // values to different values, so two serials do not share a first name. The attempt is added
  // last: later tries count up from that name.
  std::uint32_t x = first_serial * 0x9e3779b1U;
  x ^= x >> 15;
  x = (x * 0x85ebca77U) + attempt;
  char name[16];
  std::snprintf(name, sizeof name, "%08x.pkt", static_cast<unsigned>(x));
  return name;
}

int carry_out(Command& c, const PostClock& now) {
  // The tosser's configuration first: nothing is read or written for an
  // area it does not carry or an address not its own.
  if (c.config) {
    const TosserCarries carries = read_tosser_config(*c.config);
    const std::optional<std::string> area = carried_area(carries, c.post.area);
    if (!area) {
      bool own = false;
      for (const std::string& a : carries.own_areas) own = own || equal_ignoring_ascii_case(a, c.post.area);
      throw Failure("cannot post into " + c.post.area, *c.config,
                    own ? "it is the tosser's own area for bad messages, duplicates or netmail, not an echo area"
                        : "the " + carries.kind + " has no such echo area");
    }
    // From here on the configuration's answer is used in place of the tag as typed.
    c.post.area = *area;
    bool ours = false;
    for (const FtnAddress& a : carries.addresses) ours = ours || a == c.post.from_address;
    if (!ours) {
      throw Failure("not an address of the node", c.post.from_address.text(),
                    "the " + carries.kind + " " + *c.config + " gives " + carries.addresses.front().text() +
                        (carries.addresses.size() > 1 ? " and others" : ""));
    }
  }
  // All texts are read and converted before the lock is taken, so waiting on input does not hold
  // up another run and a bad text costs no serials.
  std::vector<PostText> texts;
  for (const std::string& file : c.files) {
    const bool in = file == "-";
    const std::string name = in ? kStandardInput : file;
    const std::string bytes = in ? read_standard_input() : read_file_or_fail(file, "cannot read");
    texts.push_back(PostText{name, text_lines(bytes, name)});
  }
  const std::vector<PostPart> parts = post_parts(c.post, texts);

  // The serials: one run at a time in the node directory, after whatever a
  // killed program left in its journal.
  const DirLock lock(".", kLockWaitSeconds);
  roll_forward_journal(database_redo_handlers());
  const auto count = static_cast<std::uint32_t>(parts.size());
  const std::uint32_t first = next_serials(last_serial(), count, now.seconds);
  // Building the packet before the commit means that a failure here leaves the serials as they
  // were.
  NewFile packet(c.outbound, post_packet(c.post, parts, first, now.local, now.utc_offset_minutes));
  // The serials are recorded before the packet can be tossed: a packet lost
  // now only skips them, while serials used twice would make the tosser
  // take the next post for duplicates.
  commit_changes({serial_change(first + count - 1)});
  const std::string path =
      packet.publish([first](unsigned attempt) { return packet_name(first, attempt); }, kNameTries);
  std::printf("kelvaron-post: %zu message%s to %s in %s\n", parts.size(), parts.size() == 1 ? "" : "s",
              c.post.area.c_str(), path.c_str());
  // The packet is out for the toss: a failure now must not read as "nothing
  // posted", or posting again would send the messages twice.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int err = errno;
    std::fprintf(stderr, "kelvaron-post: cannot write: standard output: %s (posted all the same: %s)\n",
                 errno_text(err).c_str(), escape_controls(path).c_str());
  }
  return kExitDone;
}

}  // namespace

PostClock post_clock_now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  PostClock c;
  // tm counts years from 1900 and months from 0. A leap second, 60, is written as 59.
  c.local = PacketTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
  // tm_gmtoff is in seconds east of UTC: -18000 gives -300, which utc_offset_text writes as
  // "-0500".
  c.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  // A time before 1970 becomes 0; cast as it is, it would be a huge number.
  c.seconds = t < 0 ? 0 : static_cast<std::uint64_t>(t);
  return c;
}

int post_main(const std::vector<std::string>& args, const PostClock& now) {
  // Help and version are answered before parse, which would refuse a command line without --area.
  if (const std::optional<int> answered = answer_help_or_version(args, kHelp, kVersion, kExitDone, kExitFailure)) {
    return *answered;
  }
  return run_tool_command("kelvaron-post", kExitUsage, [&] {
    Command c = parse(args);
    return carry_out(c, now);
  });
}

}  // namespace kelvaron
