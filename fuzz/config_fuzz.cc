// The configuration reader: any text is accepted or refused without harm,
// and an accepted one survives its rewrite on a new day unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "run/config.h"
#include "run/run_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaron;
  const FixedClock clock({1996, 10, 15, 2});
  RecordingConsole con;
  RunState s(clock, con);
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!parse_config(text, s)) return 0;
  FUZZ_CHECK(s.FICHIER.size() <= 250);
  FUZZ_CHECK(s.FMAIL.size() <= 249);
  FUZZ_CHECK(s.DERNIER.size() <= 255);
  for (const std::string* v : {&s.FICHIER, &s.FMAIL, &s.DERNIER}) {
    FUZZ_CHECK(v->find_first_of("\r\n\x1a") == std::string::npos);
  }
  s.AUJOURDHUI = "970106";
  NOUVEAUJOUR(s);
  FUZZ_CHECK(s.NEWDAY && s.new_config);
  RunState again(clock, con);
  FUZZ_CHECK(parse_config(*s.new_config, again));
  FUZZ_CHECK(again.FICHIER == s.FICHIER);
  FUZZ_CHECK(again.FMAIL == s.FMAIL);
  FUZZ_CHECK(again.DERNIER == "970106");
  return 0;
}
