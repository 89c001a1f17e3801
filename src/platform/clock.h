// The current local date, behind an interface so tests can fix the day.
#pragma once

#include <string>

namespace kelvaron {

struct CivilDate {
  int year = 1970;   // full year, e.g. 2026
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int weekday = 4;   // 0 = Sunday .. 6 = Saturday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CivilDate today() const = 0;
};

class SystemClock : public Clock {
 public:
  CivilDate today() const override;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(CivilDate date) : date_(date) {}
  CivilDate today() const override { return date_; }

 private:
  CivilDate date_;
};

// Days since 1970-01-01 of a date (proleptic Gregorian), and back, with
// the weekday. A day past the end of its month counts on into the next.
long days_from_civil(int year, int month, int day);
CivilDate civil_from_days(long days);

// Whether the year, month and day name a real date.
bool is_civil_date(int year, int month, int day);

// The current time as "YYYY-MM-DD HH:MM:SS", universal time: when a log was
// counted.
std::string utc_timestamp();

}  // namespace kelvaron
