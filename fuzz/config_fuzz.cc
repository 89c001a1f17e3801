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
  FUZZ_CHECK(s.report_prefix.size() <= 250);
  FUZZ_CHECK(s.area_file.size() <= 249);
  FUZZ_CHECK(s.last_day.size() <= 255);
  for (const std::string* v : {&s.report_prefix, &s.area_file, &s.last_day}) {
    FUZZ_CHECK(v->find_first_of("\r\n\x1a") == std::string::npos);
  }
  s.today = "970106";
  record_new_day(s);
  FUZZ_CHECK(s.new_day && s.new_config);
  RunState again(clock, con);
  FUZZ_CHECK(parse_config(*s.new_config, again));
  FUZZ_CHECK(again.report_prefix == s.report_prefix);
  FUZZ_CHECK(again.area_file == s.area_file);
  FUZZ_CHECK(again.last_day == "970106");
  return 0;
}
