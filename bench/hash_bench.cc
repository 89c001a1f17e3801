// The hashes on their own: the key index's hash over names and addresses
// of the sizes a hub has, the content identity over a statistics file read
// in pieces, and the digests the imports keep (a base's fields and header,
// a message's key), each beside the earlier hash it replaced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "bases/base_fields.h"
#include "import/bases_state.h"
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

void earlier_content_hash_of(benchmark::State& state) {
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  const std::string bytes(std::size_t{16} << 20, 'x');
  for (auto _ : state) {
    kelvaron::LegacyContentHasher h;
    for (std::size_t at = 0; at < bytes.size(); at += piece) h.update(std::string_view(bytes).substr(at, piece));
    benchmark::DoNotOptimize(h.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(earlier_content_hash_of)->Arg(126)->Arg(std::int64_t{1} << 16);

// A base's digest: a message's fields (some 30 bytes) or a JAM header
// (1,024 bytes), by XXH3 (0) or the earlier 32-bit FNV-1a (1).
void base_digest_of(benchmark::State& state) {
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  const auto hash = state.range(1) == 0 ? kelvaron::DigestHash::xxh3 : kelvaron::DigestHash::legacy;
  for (auto _ : state) benchmark::DoNotOptimize(kelvaron::Digest(hash).add(20261224u).add(bytes).value());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(base_digest_of)->Args({30, 0})->Args({30, 1})->Args({1024, 0})->Args({1024, 1});

// A message's key, by XXH3 (0) or the earlier content hash (1).
void message_key_of(benchmark::State& state) {
  kelvaron::BaseMessage m;
  m.from = "Anna Berg";
  m.to = "All";
  m.subject = "Christmas test";
  m.written = kelvaron::BaseTime{2026, 12, 23, 18, 2, 10};
  m.kludges = {"MSGID: 2:5020/100 676a1001", "PID: GoldED+/LNX 1.1.5"};
  const auto hash = state.range(0) == 0 ? kelvaron::DigestHash::xxh3 : kelvaron::DigestHash::legacy;
  for (auto _ : state) benchmark::DoNotOptimize(kelvaron::message_key(m, hash));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(message_key_of)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
