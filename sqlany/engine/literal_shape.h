// The shape of a statement text: the text with each literal that can go to
// SQLite as a bound value put as a mark (sql_lexer.h), and where those
// literals stand. Texts that differ only in such literals have one shape,
// so the session prepares a shape once and binds each text's literals to it
// (Session::Prepare).
//
// A bound literal must mean exactly what it meant in the text, so only
// these literals are bound:
//   - a string literal ('...', closed) as text, and a number of digits only
//     that a 64-bit integer holds as an integer: the type the literal has,
//     so comparisons, affinities and collations come out as with the
//     literal. Other numbers (with a point or an exponent, or too long for
//     a double, which the dialect sends as text), NULL and other keywords
//     stay in the text, and make texts of other shapes;
//   - in one statement (a ";" may only end it) that reads or changes rows:
//     SELECT, INSERT, UPDATE, DELETE, REPLACE, WITH or VALUES first; never
//     DDL, options, variables, pragmas;
//   - not in a select list or a RETURNING list (an item's text names its
//     result column); not after BY (ORDER, GROUP, PARTITION: a number there
//     is a column's place), LIMIT, OFFSET or OVER (the count or frame
//     shapes the plan); not in the pattern of LIKE, GLOB, REGEXP or MATCH
//     or its ESCAPE, where a literal lets SQLite use an index a bound value
//     may not. A region opened by such a word ends at the parenthesis that
//     closes around it or at the next clause of its level;
//   - not glued to the token before or after it (X'00' is a blob, 'a'b no
//     statement at all).
// A text holding a NUL byte or a mark byte has no shape. Where SQLite takes
// no bound value (a string literal standing for a name, say), preparing
// the shape fails and the session prepares the text as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sqlany/engine/value.h"

namespace sqlany {

struct ShapeLiteral {
  size_t offset = 0;  // of the literal's token in the text
  size_t size = 0;
  bool integer = false;  // else a string literal
};

struct StatementShape {
  std::string key;                     // the text with marks; "" when not shaped
  std::vector<ShapeLiteral> literals;  // in the order of the text
  bool shaped() const { return !literals.empty(); }
};

// The shape of sql into *out (its storage used again); not shaped when sql
// has no literal to bind.
void ShapeStatement(std::string_view sql, StatementShape* out);

// The value a literal of ShapeStatement(sql) stands for, written over *out
// (so that a value used again keeps the storage of its text).
void ReadLiteral(std::string_view sql, const ShapeLiteral& literal, Value* out);

}  // namespace sqlany
