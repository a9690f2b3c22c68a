/*
 * Builds pools of texts, timestamps and amounts once, in the constructor, and then makes a row by
 * picking pointers out of them with arithmetic on its id and round. The same id and round
 * therefore give the same values each time. The pointers lead into the RowSource, which must
 * outlive the rows taken from it.
 */
#include "bench/bench_rows.h"

#include <cstdio>
#include <cstring>

namespace bench {
namespace {

// Cents as decimal(10,2): a leading 0 nibble (even precision), ten digits,
// the sign nibble 12.
void Pack(int64_t cents, unsigned char* out) {
  char digits[11];
  std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(cents));
  std::memset(out, 0, 6);
  // Even nibbles are the high half of a byte. For 73130 cents the digits 0000073130 give the bytes
  // 00 00 00 73 13 0C, the last one with the sign.
  for (int i = 0; i < 10; ++i) {
    int nibble = i + 1;  // after the leading 0 nibble
    auto d = static_cast<unsigned char>(digits[i] - '0');
    out[nibble / 2] |= nibble % 2 == 0 ? static_cast<unsigned char>(d << 4) : d;
  }
  out[5] |= 12;
}

}  // namespace

std::string TableDdl(const std::string& name) {
  return "create table " + name +
         " (id integer not null primary key, name1 varchar(40), name2 varchar(40),"
         " name3 varchar(40), stamp timestamp, amount numeric(10,2), qty int,"
         " note varchar(200))";
}

RowSource::RowSource() {
  char buffer[256];
  for (size_t i = 0; i < kPool; ++i) {
    std::snprintf(buffer, sizeof buffer, "name-%04zu-%.*s", i, static_cast<int>(10 + i % 15),
                  "abcdefghijklmnopqrstuvwxyz");
    names_.emplace_back(buffer);
    SQLANY_DATETIME dt{};
    dt.year = static_cast<uint16_t>(2020 + i % 5);
    // Months count from 0 here, so the text below adds 1.
    dt.month = static_cast<uint8_t>(i % 12);
    dt.day = static_cast<uint8_t>(1 + i % 28);
    dt.hour = static_cast<uint8_t>(i % 24);
    dt.minute = static_cast<uint8_t>(i % 60);
    dt.second = static_cast<uint8_t>((i * 7) % 60);
    stamps_.push_back(dt);
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.000", dt.year,
                  dt.month + 1u, dt.day, dt.hour, dt.minute, dt.second);
    stamp_texts_.emplace_back(buffer);
    Amount amount;
    // Stays within 1 to 10000000 cents, which fits the ten digits Pack writes.
    int64_t cents = static_cast<int64_t>(i) * 73129 % 10000000 + 1;
    amount.value = static_cast<double>(cents) / 100.0;
    Pack(cents, amount.packed);
    amounts_.push_back(amount);
    std::snprintf(buffer, sizeof buffer,
                  "note %04zu: the quick brown fox jumps over the lazy dog, %.*s", i,
                  static_cast<int>(20 + i % 30), "0123456789012345678901234567890123456789");
    notes_.emplace_back(buffer);
  }
}

RowValues RowSource::Row(int64_t id, int round) const {
  auto at = [&](int64_t n) { return static_cast<size_t>(n) % kPool; };
  RowValues row;
  row.id = id;
  // The round shifts the index: id 1 takes entry 1 when inserted and entry 2 in round 1.
  row.names[0] = &names_[at(id + round)];
  row.names[1] = &names_[at(id * 3 + 1)];
  row.names[2] = &names_[at(id * 7 + 2)];
  row.stamp_text = &stamp_texts_[at(id)];
  row.stamp = &stamps_[at(id)];
  row.amount = &amounts_[at(id * 5 + round)];
  row.qty = static_cast<int32_t>(id % 1000 + round);
  row.note = &notes_[at(id * 11 + 3)];
  return row;
}

}  // namespace bench
