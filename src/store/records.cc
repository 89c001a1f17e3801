#include "store/records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace kelvaron {

namespace {

class Reader {
 public:
  explicit Reader(const unsigned char* p) : p_(p) {}
  std::int32_t i32() {
    const std::uint32_t v = static_cast<std::uint32_t>(p_[0]) | static_cast<std::uint32_t>(p_[1]) << 8 |
                            static_cast<std::uint32_t>(p_[2]) << 16 | static_cast<std::uint32_t>(p_[3]) << 24;
    p_ += 4;
    return static_cast<std::int32_t>(v);
  }
  template <std::size_t N>
  void str(FixedString<N>& s) {
    std::memcpy(s.raw.data(), p_, s.raw.size());  // a fixed size: copied inline
    p_ += s.raw.size();
  }

 private:
  const unsigned char* p_;
};

class Writer {
 public:
  explicit Writer(unsigned char* p) : p_(p) {}
  void i32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    p_[0] = static_cast<unsigned char>(v & 0xffU);
    p_[1] = static_cast<unsigned char>((v >> 8) & 0xffU);
    p_[2] = static_cast<unsigned char>((v >> 16) & 0xffU);
    p_[3] = static_cast<unsigned char>((v >> 24) & 0xffU);
    p_ += 4;
  }
  template <std::size_t N>
  void str(const FixedString<N>& s) {
    std::memcpy(p_, s.raw.data(), s.raw.size());
    p_ += s.raw.size();
  }

 private:
  unsigned char* p_;
};

// One field list serves both directions, so the layout is written once.
template <class IO, class Rec>
void conf_fields(IO& io, Rec& r) {
  io.str(r.NAME);
  for (auto* f : {&r.MSGJOUR, &r.DUPJOUR, &r.MSGSEM, &r.DUPSEM, &r.MSGMOIS, &r.DUPMOIS, &r.MSGAN, &r.DUPAN,
                  &r.MSGTOT, &r.DUPTOT}) {
    if constexpr (std::is_same_v<IO, Reader>) *f = io.i32(); else io.i32(*f);
  }
  for (auto* d : {&r.PREDS, &r.PREDM, &r.PREDA, &r.DATEDEB, &r.DATEFIN}) io.str(*d);
}

template <class IO, class Rec>
void node_fields(IO& io, Rec& r) {
  io.str(r.NODE);
  for (auto* f : {&r.MSGJOURR, &r.DUPJOURR, &r.MSGSEMR, &r.DUPSEMR, &r.MSGMOISR, &r.DUPMOISR, &r.MSGANR,
                  &r.DUPANR, &r.MSGTOTR, &r.DUPTOTR, &r.MSGJOURS, &r.MSGSEMS, &r.MSGMOISS, &r.MSGANS,
                  &r.MSGTOTS}) {
    if constexpr (std::is_same_v<IO, Reader>) *f = io.i32(); else io.i32(*f);
  }
  for (auto* d : {&r.PREDS, &r.PREDM, &r.PREDA, &r.DATEDEB, &r.DATEFIN}) io.str(*d);
}

}  // namespace

CONF_REC decode_conf(const unsigned char* in) {
  CONF_REC r;
  Reader io(in);
  conf_fields(io, r);
  return r;
}

void encode_conf(const CONF_REC& rec, unsigned char* out) {
  Writer io(out);
  conf_fields(io, rec);
}

NODE_REC decode_node(const unsigned char* in) {
  NODE_REC r;
  Reader io(in);
  node_fields(io, r);
  return r;
}

void encode_node(const NODE_REC& rec, unsigned char* out) {
  Writer io(out);
  node_fields(io, rec);
}

}  // namespace kelvaron
