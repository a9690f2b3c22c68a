// Enumerations shared by the connection component, the cursor core and the
// datasets. Ordinals count from 0 in the order written; a set is one byte
// with bit n standing for the member of ordinal n, as stored forms keep it.
#pragma once

#include <cstdint>
#include <initializer_list>

// A set of up to eight members of an enumeration.
template <typename E>
class TSaSet {
 public:
  constexpr TSaSet() = default;
  constexpr TSaSet(std::initializer_list<E> members) {
    for (E m : members) fBits |= Bit(m);
  }
  static constexpr TSaSet FromBits(uint8_t bits) {
    TSaSet s;
    s.fBits = bits;
    return s;
  }

  constexpr bool Contains(E m) const { return (fBits & Bit(m)) != 0; }
  constexpr bool Empty() const { return fBits == 0; }
  constexpr uint8_t Bits() const { return fBits; }
  constexpr TSaSet& Include(E m) {
    fBits |= Bit(m);
    return *this;
  }
  constexpr TSaSet& Exclude(E m) {
    fBits &= static_cast<uint8_t>(~Bit(m));
    return *this;
  }
  friend constexpr bool operator==(TSaSet a, TSaSet b) { return a.fBits == b.fBits; }

 private:
  static constexpr uint8_t Bit(E m) { return static_cast<uint8_t>(1u << static_cast<unsigned>(m)); }
  uint8_t fBits = 0;
};

// Server generation of a connection: chooses the bridge library, the server
// program and some statements.
enum TSaVersion : uint8_t { sa50, sa60, sa70, sa80, sa90 };

// How the connection string is built.
enum TSaAgent : uint8_t { saLocal, saNetwork, saCustom };

// Network protocols of a network connection.
enum TSaLink : uint8_t { slAll, slIpx, slNamedPipes, slNetBios, slNone, slShMem, slSpx, slTcpIp };
using TSaLinks = TSaSet<TSaLink>;

enum TSaOption : uint8_t { soNoAutoStop };
using TSaOptions = TSaSet<TSaOption>;

// doSaTransactions: transactions go to the database as the program calls
// them, nothing is committed by the components; without it every statement
// is committed when it succeeds (see TSaDbBase::AutoCommit).
// doSequenced: exact row counts are switched on for the connection.
enum TSaDbOption : uint8_t { doSaTransactions, doSequenced };
using TSaDbOptions = TSaSet<TSaDbOption>;

// Code-page translation of text values (stCp866: the database holds DOS
// Cyrillic text, the program works in cp1251).
enum TSaTranslator : uint8_t { stNone, stCp866 };
