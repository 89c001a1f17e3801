/*
 * Works out which of two configuration formats a tosser file is in and brings either into one
 * TosserCarries. The file is first opened just to see that it can be, then read as a fidoconfig,
 * and as a CrashMail file only when that finds no address and no area. carried_area() then looks
 * names up in the result.
 */
#include "post/tosser_config.h"

#include <unistd.h>

#include <cerrno>

#include "import/crashmail.h"
#include "import/hpt.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

// All or nothing: one address that does not parse refuses the whole configuration, and so does an
// empty list. The order of the file's addresses is kept.
std::vector<FtnAddress> addresses_of(const std::vector<std::string>& written, const std::string& path,
                                      const std::string& kind) {
  std::vector<FtnAddress> out;
  for (const std::string& a : written) {
    const std::optional<FtnAddress> address = parse_ftn_address(a, AddressRange::packet);
    if (!address) throw Failure("cannot read " + kind, path, "the address '" + a + "' is not ZONE:NET/NODE[.POINT]");
    out.push_back(*address);
  }
  if (out.empty()) throw Failure("cannot read " + kind, path, "it gives no address of the node");
  return out;
}

}  // namespace

TosserCarries read_tosser_config(const std::string& path) {
  // A file that is not there is neither kind: said so before either reader
  // names its own.
  ReadResult opened;
  // The descriptor serves only this test and is closed at once; the readers below are given the
  // path, not the descriptor.
  const int fd = open_for_reading(path, opened);
  if (fd < 0) {
    const std::string reason = opened.status == ReadStatus::missing ? errno_text(ENOENT) : opened.reason;
    throw Failure("cannot read tosser configuration", path, reason, opened.error);
  }
  ::close(fd);
  const FidoConfig fido = read_fidoconfig(path);
  TosserCarries out;
  // One address or one area settles the kind. A file with areas but no address therefore fails in
  // addresses_of() as a fidoconfig and is not tried as CrashMail.
  if (!fido.addresses.empty() || !fido.areas.empty()) {
    out.kind = "fidoconfig";
    for (const TosserArea& a : fido.areas) out.areas.emplace_back(a.tag);
    out.areas.insert(out.areas.end(), fido.local_areas.begin(), fido.local_areas.end());
    out.own_areas.assign(fido.pseudo.begin(), fido.pseudo.end());
    out.addresses = addresses_of(fido.addresses, path, out.kind);
    return out;
  }
  const CrashmailConfig crash = read_crashmail_config(path);
  if (crash.areas.empty() && crash.akas.empty()) {
    throw Failure("cannot read tosser configuration", path,
                  "neither a fidoconfig (Address, EchoArea) nor a CrashMail prefs file (AKA, AREA)");
  }
  out.kind = "CrashMail configuration";
  // BAD takes what the tosser cannot place, NETMAIL the netmail: no areas
  // to post echomail into.
  for (const std::string& a : crash.areas) {
    (equal_ignoring_ascii_case(a, "BAD") ? out.own_areas : out.areas).push_back(a);
  }
  out.own_areas.insert(out.own_areas.end(), crash.netmail.begin(), crash.netmail.end());
  out.addresses = addresses_of(crash.akas, path, out.kind);
  return out;
}

std::optional<std::string> carried_area(const TosserCarries& carries, std::string_view area) {
  // The first match in file order wins. own_areas is not searched, so BAD or a netmail area listed
  // only there counts as not carried.
  for (const std::string& a : carries.areas) {
    if (equal_ignoring_ascii_case(a, area)) return a;
  }
  return std::nullopt;
}

}  // namespace kelvaron
