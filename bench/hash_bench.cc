// The two hashes on their own: the key index's hash over names and
// addresses of the sizes a hub has, and the content identity over a
// statistics file read in pieces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/content_hash.h"
#include "store/key_hash.h"

namespace {

std::vector<std::string> keys_of_length(std::size_t length) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < 1024; ++i) {
    std::string k(length, static_cast<char>('A' + i % 26));
    const std::string number = std::to_string(i * 7919);
    k.replace(0, std::min(length, number.size()), number, 0, std::min(length, number.size()));
    keys.push_back(k);
  }
  return keys;
}

void key_hash_of(benchmark::State& state) {
  const std::vector<std::string> keys = keys_of_length(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvaron::key_hash(keys[i++ & 1023]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(key_hash_of)->Arg(8)->Arg(16)->Arg(32)->Arg(50);

void content_hash_of(benchmark::State& state) {
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  const std::string bytes(std::size_t{16} << 20, 'x');
  for (auto _ : state) {
    kelvaron::ContentHasher h;
    for (std::size_t at = 0; at < bytes.size(); at += piece) h.update(std::string_view(bytes).substr(at, piece));
    benchmark::DoNotOptimize(h.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(content_hash_of)->Arg(126)->Arg(std::int64_t{1} << 16);

void content_identity_of_small(benchmark::State& state) {
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(kelvaron::ContentIdentity::of(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(content_identity_of_small)->Arg(40)->Arg(600);

}  // namespace

BENCHMARK_MAIN();
