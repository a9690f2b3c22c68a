// Session: the connection's variables (CREATE / DROP VARIABLE, SET) and
// options (SET OPTION), and the connection properties read through them.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "sqlany/engine/session.h"
#include "vcl/StrConv.h"

namespace sqlany {
namespace {

// Accepts a decimal integer that fills the text, apart from leading white space: "42" and " 42"
// pass, "42x" and "42 " do not.
bool ParseInteger(const std::string& text, int64_t* out) {
  // For an empty text strtoll stops at the terminating zero, which would otherwise pass as 0.
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like an overflow.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// Like ParseInteger, needs the number to reach the end of the text: "1.5e2" gives 150, "1.5x" is
// refused.
bool ParseReal(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// A value as a variable of the declared type holds it.
Status Coerce(const std::string& declared, const Value& in, Value* out) {
  // Types are told apart by parts of their names, and the first match wins: "long binary" is held
  // as a blob, "timestamp" as text, "smallint" as an integer. "bit" must be the whole name. A type
  // that matches nothing keeps the value as it came.
  std::string t = vcl::LowerCase(declared);
  if (in.IsNull()) {
    *out = in;
    return Status::Ok();
  }
  if (Contains(t, "binary") || Contains(t, "image") || Contains(t, "blob")) {
    *out = Value::Blob(in.AsText());
  } else if (Contains(t, "char") || Contains(t, "text") || Contains(t, "date") ||
             Contains(t, "time")) {
    *out = Value::Text(in.AsText());
  } else if (Contains(t, "int") || t == "bit") {
    // Text has to be a whole number: '12' is stored as 12, '12.5' is a conversion error.
    int64_t v = 0;
    if (in.kind == Value::Kind::kInteger) {
      *out = in;
    } else if (in.kind == Value::Kind::kReal) {
      // A real that is too large gets its own error code; one that does not fit for another reason
      // is a conversion error.
      WholeFit fit = FitWhole(in, &v);
      if (fit == WholeFit::kOutOfRange)
        return Status::Error(sqlcode::kValueOutOfRange,
                             "Value " + in.AsText() + " out of range for destination");
      if (fit != WholeFit::kFits)
        return Status::Error(sqlcode::kConversionError,
                             "Cannot convert '" + in.AsText() + "' to a " + declared);
      *out = Value::Integer(v);
    } else if (ParseInteger(in.bytes, &v)) {
      *out = Value::Integer(v);
    } else {
      return Status::Error(sqlcode::kConversionError,
                           "Cannot convert '" + in.bytes + "' to a " + declared);
    }
  } else if (Contains(t, "double") || Contains(t, "float") || Contains(t, "real")) {
    double v = 0;
    if (in.kind == Value::Kind::kInteger) {
      *out = Value::Real(static_cast<double>(in.integer));
    } else if (in.kind == Value::Kind::kReal) {
      *out = in;
    } else if (ParseReal(in.bytes, &v)) {
      *out = Value::Real(v);
    } else {
      return Status::Error(sqlcode::kConversionError,
                           "Cannot convert '" + in.bytes + "' to a " + declared);
    }
  } else {
    *out = in;
  }
  return Status::Ok();
}

// Joins the tokens with single spaces, so a type written char(10) is held as "char ( 10 )". Coerce
// still finds the type's name in it.
std::string TokensText(const std::vector<const Token*>& sig, size_t from) {
  std::string text;
  for (size_t i = from; i < sig.size(); ++i) {
    if (!text.empty()) text += " ";
    text += sig[i]->text;
  }
  return text;
}

}  // namespace

// CREATE VARIABLE name type
Status Session::CreateVariable(const Command& command) {
  std::vector<const Token*> sig = SignificantTokens(command);
  // CREATE, VARIABLE, the name and at least one token of the type.
  if (sig.size() < 4) return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'VARIABLE'");
  // Variables are stored under lower-case names. IsVariable, VariableType and BindParams look a
  // name up as given, so they must be passed it in lower case.
  std::string name = vcl::LowerCase(UnquoteName(*sig[2]));
  if (variables_.count(name))
    return Status::Error(sqlcode::kVariableExists,
                         "There is already a variable named '" + sig[2]->text + "'");
  variables_[name] = Variable{TokensText(sig, 3), Value::Null()};
  // Kept commands were translated while this name was not a variable, so they have to be made
  // again.
  ++names_generation_;
  return Status::Ok();
}

Status Session::DropVariable(const Command& command) {
  std::vector<const Token*> sig = SignificantTokens(command);
  if (sig.size() != 3) return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'VARIABLE'");
  std::string name = vcl::LowerCase(UnquoteName(*sig[2]));
  if (variables_.erase(name) == 0)
    return Status::Error(sqlcode::kVariableNotFound, "Variable '" + sig[2]->text + "' not found");
  // Kept commands may still bind the dropped variable; the new generation makes Fresh reject them.
  ++names_generation_;
  return Status::Ok();
}

// SET name = expression
Status Session::SetVariable(const Command& command, const std::vector<Value>& params) {
  // Walks the raw tokens, not the significant ones, because the expression is cut from them by
  // position. The second significant token is the name and the third the equals sign.
  size_t name_at = 0, eq_at = 0;
  int params_before = 0;
  for (size_t i = 0, seen = 0; i < command.tokens.size(); ++i) {
    const Token& t = command.tokens[i];
    if (!t.Significant()) continue;
    if (seen == 1) name_at = i;
    if (seen == 2) eq_at = i;
    if (t.kind == TokenKind::kParam) ++params_before;
    if (++seen == 3) break;
  }
  // Position 0 cannot be the third token, so 0 means that the command has fewer than three.
  if (eq_at == 0 || !command.tokens[eq_at].IsSymbol("="))
    return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'SET'");
  std::string name = vcl::LowerCase(UnquoteName(command.tokens[name_at]));
  auto it = variables_.find(name);
  // Looked up before the expression runs, so an unknown name fails without evaluating anything.
  // The iterator is used again after Evaluate, which therefore must not remove the variable.
  if (it == variables_.end())
    return Status::Error(sqlcode::kVariableNotFound,
                         "Variable '" + command.tokens[name_at].text + "' not found");
  std::vector<Token> expression(command.tokens.begin() + eq_at + 1, command.tokens.end());
  std::vector<Value> values;
  // Parameters that stand before the expression are skipped, so its first one reads the right
  // entry of params.
  Status s = Evaluate(expression, command.first_param + params_before, params, &values);
  if (!s.ok()) return s;
  // SET x = 1, 2 evaluates to two values and is refused here.
  if (values.size() != 1) return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'SET'");
  // Coerce writes its output only on success, so after a failed conversion the variable keeps its
  // old value.
  return Coerce(it->second.type, values[0], &it->second.value);
}

// SET [TEMPORARY] OPTION [owner.]name = value
Status Session::SetOption(const Command& command) {
  std::vector<const Token*> sig = SignificantTokens(command);
  // The name follows SET OPTION at 2, or SET TEMPORARY OPTION at 3. Both forms change only this
  // session's options.
  size_t i = sig[1]->IsWord("temporary") ? 3 : 2;
  // In SET OPTION PUBLIC.blocking = 'Off' this moves i from 2 to 4; the owner is not used.
  if (i + 1 < sig.size() && sig[i + 1]->IsSymbol(".")) i += 2;  // PUBLIC.name
  if (i + 1 >= sig.size() || !sig[i + 1]->IsSymbol("="))
    return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'OPTION'");
  std::string name = vcl::LowerCase(UnquoteName(*sig[i]));
  std::string value;
  // A lone string loses its quotes. Anything else is joined without spaces, so a minus sign and 5
  // become "-5".
  if (i + 3 == sig.size() && sig[i + 2]->kind == TokenKind::kString) {
    value = UnquoteString(sig[i + 2]->text);
  } else {
    for (size_t j = i + 2; j < sig.size(); ++j) value += sig[j]->text;
  }
  // An empty value removes the option, and Property then gives its built-in answer again. Option
  // relies on this: an empty string from it means not set.
  if (value.empty()) {
    session_options_.erase(name);
  } else {
    session_options_[name] = value;
  }
  // Each of the two options affects the wait, so setting either works it out again from both.
  if (name == "blocking_timeout" || name == "blocking") {
    int ms = options_.busy_timeout_ms;
    std::string blocking = vcl::LowerCase(Option("blocking"));
    int64_t timeout = 0;
    // The option can only shorten the configured wait: with busy_timeout_ms at 2000, 500 gives 500
    // and 5000 gives 2000. An unset, zero, negative or unreadable value leaves 2000.
    if (ParseInteger(Option("blocking_timeout"), &timeout) && timeout > 0)
      ms = static_cast<int>(std::min<int64_t>(timeout, options_.busy_timeout_ms));
    // Blocking switched off wins over the timeout: with 0, SQLite reports a lock at once instead
    // of waiting.
    if (blocking == "off" || blocking == "0") ms = 0;
    sqlite3_busy_timeout(db_.get(), ms);
  }
  return Status::Ok();
}

bool Session::ExactRowCounts() const { return vcl::SameText(Option("row_counts"), "on"); }

std::string Session::Option(const std::string& name) const {
  auto it = session_options_.find(vcl::LowerCase(name));
  return it == session_options_.end() ? std::string() : it->second;
}

// A set option comes first and hides the built-in answer for the same key. A name that matches
// nothing gives NULL, which connection_property passes on.
Value Session::Property(const std::string& name) const {
  std::string key = vcl::LowerCase(name);
  std::string option = Option(key);
  if (!option.empty()) return Value::Text(option);
  if (key == "row_counts") return Value::Text("Off");
  if (key == "chained") return Value::Text("On");
  if (key == "blocking") return Value::Text("On");
  if (key == "name") return Value::Text(connection_name_);
  if (key == "userid") return Value::Text(user_);
  if (key == "number") return Value::Integer(number_);
  if (key == "isolation_level") return Value::Text("0");
  return Value::Null();
}

}  // namespace sqlany
