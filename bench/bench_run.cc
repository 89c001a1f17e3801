// kelvaron_bench_run: times the whole kelvaron binary on fresh copies of the
// generated node directories, beside the I/O floor, and prints a table.
//   kelvaron_bench_run --kelvaron BIN --floor BIN --data DIR --work DIR
//                      [--sizes small,hub,hub2] [--reps N]
// DIR/<size> are directories made by kelvaron_bench_gen.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Case {
  std::string name;
  std::vector<std::string> args;
  bool keep_log;                   // the summary log stays in the directory
  std::optional<std::string> last_day;  // replaces the configuration's last day
  bool reads_area_file;
};

// The log of the generated directories is dated Mon 06 Jan 97 and the
// configuration's last day is 961231: a new day that is due for all four
// period reports. The ordinary day moves the last day to the log's day.
const std::vector<Case> kCases = {
    {"ordinary day", {}, true, "970106", false},
    {"new day, 4 reports", {}, true, std::nullopt, true},
    {"/TRI", {"/TRI"}, false, std::nullopt, false},
    {"/GENERAL", {"/GENERAL"}, false, std::nullopt, true},
    {"/DERNIER", {"/DERNIER"}, false, std::nullopt, true},
};

struct Sample {
  double ms = 0;
  double cpu_ms = 0;  // user + system time of the child
  long maxrss_kib = 0;
  int exit_code = -1;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "kelvaron_bench_run: %s\n", what.c_str());
  std::exit(1);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) die("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) die("cannot write " + p.string());
}

// The area file named by the configuration's second line.
std::string area_file_name(const fs::path& dir) {
  std::istringstream cfg(slurp(dir / "kelvaron.cfg"));
  std::string line;
  while (std::getline(cfg, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("FMAIL=", 0) == 0) return line.substr(6);
  }
  die("no FMAIL= line in " + (dir / "kelvaron.cfg").string());
}

// A fresh copy of the template, changed as the case wants it.
void prepare(const fs::path& tmpl, const fs::path& dir, const Case& c) {
  fs::remove_all(dir);
  fs::create_directories(dir.parent_path());
  fs::copy(tmpl, dir, fs::copy_options::recursive);
  if (!c.keep_log) fs::remove(dir / "summary.log");
  if (c.last_day) {
    std::istringstream cfg(slurp(dir / "kelvaron.cfg"));
    std::string out, line;
    for (int n = 0; n < 2 && std::getline(cfg, line); ++n) out += line + "\n";
    spit(dir / "kelvaron.cfg", out + *c.last_day + "\r\n");
  }
  ::sync();  // the copy's write-back must not land inside the timed run
}

Sample run(const std::vector<std::string>& argv, const fs::path& dir) {
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open("bench-stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) != pid) die("wait4 failed");
  const auto stop = std::chrono::steady_clock::now();
  Sample s;
  s.ms = std::chrono::duration<double, std::milli>(stop - start).count();
  s.maxrss_kib = ru.ru_maxrss;
  s.cpu_ms = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
             static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
  s.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Files that the run created or changed, with their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> outputs(const fs::path& before, const fs::path& after) {
  std::vector<std::pair<std::string, std::uintmax_t>> out;
  for (const auto& e : fs::directory_iterator(after)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name == "bench-stderr.txt") continue;
    const fs::path old = before / name;
    if (fs::exists(old) && fs::file_size(old) == e.file_size() && slurp(old) == slurp(e.path())) continue;
    out.emplace_back(name, e.file_size());
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Row {
  std::string size, name;
  int exit_code;
  double ms, best_ms, cpu_ms, floor_ms, buffered_ms;
  double peak_mib, budget_mib;
  std::uintmax_t out_bytes;
  double paired;              // median of each run's time over its floor's
  std::vector<double> times;  // every run's time, in run order
};

// The median of a[i] / b[i]: runs made side by side are compared with each
// other, so that a host whose speed drifts between runs weighs less.
double paired_median(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r.empty() ? 0 : median(r);
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kelvaron, floor_bin, data, work, sizes = "small,hub,hub2";
  int reps = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) die("missing value after " + a);
    const std::string v = argv[++i];
    if (a == "--kelvaron") kelvaron = fs::absolute(v).string();
    else if (a == "--floor") floor_bin = fs::absolute(v).string();
    else if (a == "--data") data = v;
    else if (a == "--work") work = v;
    else if (a == "--sizes") sizes = v;
    else if (a == "--reps") reps = std::max(1, std::atoi(v.c_str()));
    else die("unknown option " + a);
  }
  if (kelvaron.empty() || floor_bin.empty() || data.empty() || work.empty()) {
    die("usage: kelvaron_bench_run --kelvaron BIN --floor BIN --data DIR --work DIR [--sizes a,b] [--reps N]");
  }

  // Every run of a case alternates the sizes, and each run of the program is
  // followed by the floor's runs: a host whose speed drifts during the
  // benchmark then slows the program, its floor and both sizes alike, so
  // the ratios stay fair where the times do not.
  struct SizeRun {
    std::string size;
    fs::path tmpl, dir, ref;
    std::string area_file;
    double budget = 0;
    std::vector<double> times, cpu, ftimes, btimes;
    long peak = 0;
    int code = -1;
    std::vector<std::pair<std::string, std::uintmax_t>> outs;
    std::vector<std::string> fcmd;
  };
  const std::vector<std::string> size_names = split(sizes, ',');
  std::vector<Row> rows;
  for (const Case& c : kCases) {
    std::vector<SizeRun> runs;
    for (const std::string& size : size_names) {
      SizeRun sr;
      sr.size = size;
      sr.tmpl = fs::path(data) / size;
      if (!fs::exists(sr.tmpl)) die("no generated directory " + sr.tmpl.string());
      sr.area_file = area_file_name(sr.tmpl);
      std::uintmax_t input_bytes = 0;
      for (const char* f : {"confs.dat", "nodes.dat", "summary.log"}) input_bytes += fs::file_size(sr.tmpl / f);
      input_bytes += fs::file_size(sr.tmpl / sr.area_file);
      sr.budget = 3.0 * static_cast<double>(input_bytes) + 16.0 * 1024 * 1024;
      sr.dir = fs::path(work) / (size + "-run");
      sr.ref = fs::path(work) / (size + "-prepared");
      prepare(sr.tmpl, sr.ref, c);
      runs.push_back(std::move(sr));
    }
    std::vector<std::string> cmd = {kelvaron};
    cmd.insert(cmd.end(), c.args.begin(), c.args.end());
    for (int r = 0; r < reps; ++r) {
      // The sizes run in turn, in the reverse order every other repetition,
      // so that no size always comes after the same one.
      for (std::size_t turn = 0; turn < runs.size(); ++turn) {
        SizeRun& sr = runs[r % 2 == 0 ? turn : runs.size() - 1 - turn];
        prepare(sr.tmpl, sr.dir, c);
        const Sample s = run(cmd, sr.dir);
        sr.times.push_back(s.ms);
        sr.cpu.push_back(s.cpu_ms);
        sr.peak = std::max(sr.peak, s.maxrss_kib);
        sr.code = s.exit_code;
        if (r == 0) {
          sr.outs = outputs(sr.ref, sr.dir);
          const std::string err = slurp(sr.dir / "bench-stderr.txt");
          if (!err.empty()) std::fprintf(stderr, "%s %s: %s", sr.size.c_str(), c.name.c_str(), err.c_str());
          // The floor reads what the case reads and writes as many bytes.
          sr.fcmd = {floor_bin, "--dir", "."};  // run() enters the directory
          for (const std::string& f : {std::string("kelvaron.cfg"), std::string("confs.dat"), std::string("nodes.dat")}) {
            sr.fcmd.insert(sr.fcmd.end(), {"--read", f});
          }
          if (c.keep_log) sr.fcmd.insert(sr.fcmd.end(), {"--read", "summary.log"});
          if (c.reads_area_file) sr.fcmd.insert(sr.fcmd.end(), {"--read", sr.area_file});
          int k = 0;
          for (const auto& [name, bytes] : sr.outs) {
            sr.fcmd.push_back("--write");
            sr.fcmd.push_back("floor-out-" + std::to_string(k++) + "=" + std::to_string(bytes));
          }
        }
        // The floor is timed twice: with an fsync of every output file, as
        // the program's commit does (the floor of record), and with
        // buffered writes only.
        for (const bool synced : {true, false}) {
          std::vector<std::string> cmd_r = sr.fcmd;
          if (synced) cmd_r.push_back("--sync");
          prepare(sr.tmpl, sr.dir, c);
          const Sample f = run(cmd_r, sr.dir);
          if (f.exit_code != 0) die("the floor program failed in " + sr.dir.string());
          (synced ? sr.ftimes : sr.btimes).push_back(f.ms);
        }
      }
    }
    for (SizeRun& sr : runs) {
      std::uintmax_t out_bytes = 0;
      for (const auto& out : sr.outs) out_bytes += out.second;
      Row row{sr.size, c.name, sr.code, median(sr.times), *std::min_element(sr.times.begin(), sr.times.end()),
              median(sr.cpu), median(sr.ftimes), median(sr.btimes), mib(static_cast<double>(sr.peak) * 1024.0),
              mib(sr.budget), out_bytes, paired_median(sr.times, sr.ftimes), sr.times};
      std::printf("%-6s %-20s exit %3d  %9.1f ms  floor %8.1f ms  x%6.2f  (paired x%5.2f, buffered floor %8.1f ms)"
                  "  peak %7.1f MiB (budget %7.1f)\n",
                  sr.size.c_str(), c.name.c_str(), row.exit_code, row.ms, row.floor_ms, row.ms / row.floor_ms,
                  row.paired, row.buffered_ms, row.peak_mib, row.budget_mib);
      std::fflush(stdout);
      rows.push_back(row);
      fs::remove_all(sr.dir);
      fs::remove_all(sr.ref);
    }
  }
  // The table lists the sizes in the order asked for, each with every case.
  std::stable_sort(rows.begin(), rows.end(), [&size_names](const Row& a, const Row& b) {
    const auto rank = [&size_names](const std::string& n) { return std::find(size_names.begin(), size_names.end(), n); };
    return rank(a.size) < rank(b.size);
  });
  std::printf("\n| size | case | exit | time (ms) | best (ms) | cpu (ms) | floor (ms) | x floor | x floor, paired | buffered floor (ms) | x buffered | peak (MiB) | budget (MiB) | written (MiB) |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& r : rows) {
    std::printf("| %s | %s | %d | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.1f | %.2f | %.1f | %.1f | %.1f |\n", r.size.c_str(),
                r.name.c_str(), r.exit_code, r.ms, r.best_ms, r.cpu_ms, r.floor_ms, r.ms / r.floor_ms, r.paired, r.buffered_ms,
                r.ms / r.buffered_ms, r.peak_mib, r.budget_mib, mib(static_cast<double>(r.out_bytes)));
  }

  // Targets.
  std::map<std::pair<std::string, std::string>, const Row*> at;
  for (const Row& r : rows) at[{r.size, r.name}] = &r;
  int failed = 0;
  auto check = [&failed](bool ok, const std::string& what) {
    std::printf("%s  %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok) ++failed;
  };
  std::printf("\n");
  char buf[256];
  // The days against their floor, at hub size and twice it.
  struct FloorTarget {
    const char* name;
    const char* label;
    double most;
  };
  for (const char* size : {"hub", "hub2"}) {
    for (const FloorTarget& t : {FloorTarget{"ordinary day", "ordinary day", 1.5},
                                 FloorTarget{"new day, 4 reports", "new day with 4 reports", 2.0}}) {
      if (const Row* r = at[{size, t.name}]) {
        std::snprintf(buf, sizeof buf, "%s %s: %.2f x floor paired, %.2f of the medians (target <= %.1f)", size, t.label,
                      r->paired, r->ms / r->floor_ms, t.most);
        check(r->paired <= t.most, buf);
      }
    }
  }
  // Growth when the hub doubles: the two days at most 2.1 x, the commands
  // without a log 2.3 x.
  for (const Case& c : kCases) {
    const Row* a = at[{"hub", c.name}];
    const Row* b = at[{"hub2", c.name}];
    if (a && b) {
      const double most = c.name == "ordinary day" || c.name == "new day, 4 reports" ? 2.1 : 2.3;
      const double paired = paired_median(b->times, a->times);
      std::snprintf(buf, sizeof buf, "doubling, %s: %.2f x the hub time paired, %.2f of the medians (target <= %.1f)",
                    c.name.c_str(), paired, b->ms / a->ms, most);
      check(paired <= most, buf);
    }
  }
  for (const Row& r : rows) {
    std::snprintf(buf, sizeof buf, "peak memory, %s %s: %.1f MiB (budget %.1f MiB)", r.size.c_str(), r.name.c_str(),
                  r.peak_mib, r.budget_mib);
    check(r.peak_mib <= r.budget_mib, buf);
  }
  return failed == 0 ? 0 : 3;
}
