/*
 * Turns the XML text of one answer into plain records. The constructor parses the text and walks
 * from the envelope through the body to its single element, and raises on a fault or on anything
 * but the response of the asked operation. The reading methods then look up the result element on
 * each call and fill a record through a table that pairs element names with members. fResponse is
 * only a handle into the tree that fDocument owns, so it is valid just as long as that document
 * lives.
 */
#include "koruclient/core/SoapAnswer.h"

#include <pugixml.hpp>

#include <variant>
#include <vector>

#include "koruclient/core/SoapEnvelope.h"
#include "vcl/Format.h"

namespace koruclient {

namespace {

// Names and values from the answer that go into a message are cut to this,
// so a hostile answer cannot make a message of megabytes.
constexpr size_t kShownChars = 64;

std::string Shown(std::string_view text) {
  if (text.size() <= kShownChars) return std::string(text);
  return std::string(text.substr(0, kShownChars)) + "...";
}

// Gives every reading error the same start and type; only a SOAP fault is raised another way, by
// RaiseFault.
[[noreturn]] void Fail(const std::string& what) {
  throw ESoapAnswerError("The service's answer cannot be read: " + what);
}

// The sender picks its prefixes freely, so names are compared without them: "soap:Body" gives
// "Body". The view points into the document's own text and must not outlive it.
std::string_view LocalName(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace of `node`'s name, from the nearest xmlns declaration of its
// prefix.
std::string_view NamespaceOf(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const size_t colon = name.find(':');
  const std::string attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  // The walk starts at the node itself and goes outwards, so an inner declaration hides an outer
  // one of the same prefix. For "soap:Body" it looks for the attribute "xmlns:soap", for plain
  // "Body" for "xmlns".
  for (pugi::xml_node at = node; at; at = at.parent()) {
    if (pugi::xml_attribute a = at.attribute(attribute.c_str())) return a.value();
  }
  // An undeclared prefix ends here with an empty namespace, which cannot match the envelope's.
  return {};
}

bool Is(const pugi::xml_node& node, std::string_view local, std::string_view ns) {
  return LocalName(node) == local && NamespaceOf(node) == ns;
}

// Takes the first match among the direct children and ignores its namespace, so callers that care
// must check it themselves. A null parent has no children and gives a null node, which lets
// lookups be chained without tests in between.
pugi::xml_node ChildNamed(const pugi::xml_node& parent, std::string_view local) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && LocalName(child) == local) return child;
  }
  return {};
}

// The element's own text: its text and CDATA children joined.
std::string TextOf(const pugi::xml_node& element) {
  std::string text;
  // One value can arrive in several nodes: "a<![CDATA[&]]>b" has three and reads as "a&b". Text
  // inside child elements is left out.
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An xsd:int; empty (or a nil element) reads as 0.
int32_t IntegerOf(const pugi::xml_node& element) {
  const std::string text = TextOf(element);
  std::string_view digits = text;
  while (!digits.empty() && IsXmlBlank(digits.front())) digits.remove_prefix(1);
  while (!digits.empty() && IsXmlBlank(digits.back())) digits.remove_suffix(1);
  if (digits.empty()) return 0;
  const bool negative = digits.front() == '-';
  if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  // A sign with no digit after it fails, unlike an element that is blank altogether.
  bool ok = !digits.empty();
  for (char c : digits) {
    // The size test comes before the multiplication: a value of at most INT32_MAX grows to about
    // 21 billion, which int64_t holds, so a digit string of any length stops here without
    // overflowing.
    if (c < '0' || c > '9' || value > INT32_MAX) {
      ok = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  // The range is tested after the sign is applied: "-2147483648" collects 2147483648, is negated
  // and just fits, while the same digits without the sign fail.
  if (!ok || value > INT32_MAX || value < INT32_MIN) {
    Fail(vcl::Format("%s is not an integer: '%s'", {Shown(element.name()), Shown(text)}));
  }
  return static_cast<int32_t>(value);
}

// One row of a reading table. The kind of member pointer it holds decides how the element is read,
// as text or through IntegerOf.
template <typename Record>
struct TField {
  const char* fName;
  std::variant<std::string Record::*, int32_t Record::*> fMember;
};

// N is deduced from the table, so the marks in seen always match its rows.
template <typename Record, size_t N>
Record ReadRecord(const pugi::xml_node& element, const TField<Record> (&fields)[N]) {
  Record record;
  bool seen[N] = {};
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    size_t index = 0;
    while (index < N && LocalName(child) != fields[index].fName) ++index;
    if (index == N) continue;  // a field this client does not know
    // Rows are matched by local name, so the same field under two different prefixes also counts
    // as given twice.
    if (seen[index]) Fail(vcl::Format("%s is given twice", {Shown(child.name())}));
    seen[index] = true;
    const TField<Record>& field = fields[index];
    if (auto text = std::get_if<std::string Record::*>(&field.fMember)) {
      record.*(*text) = TextOf(child);
    } else {
      record.*std::get<int32_t Record::*>(field.fMember) = IntegerOf(child);
    }
  }
  return record;
}

// The order of rows has no meaning, but names must match the service's spelling and case. An
// element without a row is passed over silently, so a new record member stays at its start value
// until it gets a row here.
constexpr TField<SoapCardInfo> kCardInfoFields[] = {
    {"ErrorCode", &SoapCardInfo::fErrorCode},
    {"ErrorMessage", &SoapCardInfo::fErrorMessage},
    {"CardScheme", &SoapCardInfo::fCardScheme},
    {"CardIssuer", &SoapCardInfo::fCardIssuer},
    {"Supports", &SoapCardInfo::fSupports},
    {"IssueLength", &SoapCardInfo::fIssueLength},
    {"IssuePosition", &SoapCardInfo::fIssuePosition},
    {"ValidFromLength", &SoapCardInfo::fValidFromLength},
    {"ValidFromPosition", &SoapCardInfo::fValidFromPosition},
    {"PanLength", &SoapCardInfo::fPanLength},
    {"HotList", &SoapCardInfo::fHotList},
    {"ServiceCodePosition", &SoapCardInfo::fServiceCodePosition},
    {"CountryCode", &SoapCardInfo::fCountryCode},
};

// Members of type int32_t make the answer strict: one letter in TxID or AuthStatus fails the whole
// record. Amount is bound to a string, so "12.50" is kept as it came.
constexpr TField<SoapTransactionResult> kTransactionResultFields[] = {
    {"ErrorCode", &SoapTransactionResult::fErrorCode},
    {"ErrorMessage", &SoapTransactionResult::fErrorMessage},
    {"TxID", &SoapTransactionResult::fTxID},
    {"TxLocID", &SoapTransactionResult::fTxLocID},
    {"TxRefGUID", &SoapTransactionResult::fTxRefGUID},
    {"CardIssuer", &SoapTransactionResult::fCardIssuer},
    {"CardScheme", &SoapTransactionResult::fCardScheme},
    {"CardType", &SoapTransactionResult::fCardType},
    {"TID", &SoapTransactionResult::fTID},
    {"MessageNo", &SoapTransactionResult::fMessageNo},
    {"AuthStatus", &SoapTransactionResult::fAuthStatus},
    {"CSCAVSResponse", &SoapTransactionResult::fCSCAVSResponse},
    {"Authcode", &SoapTransactionResult::fAuthcode},
    {"TransactionRef", &SoapTransactionResult::fTransactionRef},
    {"ResponseMsg", &SoapTransactionResult::fResponseMsg},
    {"ReferralPhoneNo", &SoapTransactionResult::fReferralPhoneNo},
    {"TxDate", &SoapTransactionResult::fTxDate},
    {"MerchantNo", &SoapTransactionResult::fMerchantNo},
    {"Amount", &SoapTransactionResult::fAmount},
    {"Currency", &SoapTransactionResult::fCurrency},
    {"MaskedCardNo", &SoapTransactionResult::fMaskedCardNo},
    {"ProcessStatus", &SoapTransactionResult::fProcessStatus},
    {"ProcessSeconds", &SoapTransactionResult::fProcessSeconds},
};

constexpr TField<SoapTransactionSummary> kTransactionSummaryFields[] = {
    {"ErrorCode", &SoapTransactionSummary::fErrorCode},
    {"ErrorMessage", &SoapTransactionSummary::fErrorMessage},
    {"CardIssuer", &SoapTransactionSummary::fCardIssuer},
    {"CardScheme", &SoapTransactionSummary::fCardScheme},
    {"TxDate", &SoapTransactionSummary::fTxDate},
    {"AuthStatus", &SoapTransactionSummary::fAuthStatus},
    {"TxRefGUID", &SoapTransactionSummary::fTxRefGUID},
    {"TransactionRef", &SoapTransactionSummary::fTransactionRef},
    {"TxType", &SoapTransactionSummary::fTxType},
    {"Amount", &SoapTransactionSummary::fAmount},
    {"Currency", &SoapTransactionSummary::fCurrency},
    {"MaskedCardNo", &SoapTransactionSummary::fMaskedCardNo},
    {"Settled", &SoapTransactionSummary::fSettled},
    {"SettledDate", &SoapTransactionSummary::fSettledDate},
    {"MerchantNo", &SoapTransactionSummary::fMerchantNo},
};

constexpr TField<SoapTokenResponse> kTokenResponseFields[] = {
    {"ErrorCode", &SoapTokenResponse::fErrorCode},
    {"ErrorMessage", &SoapTokenResponse::fErrorMessage},
    {"Token", &SoapTokenResponse::fToken},
};

// The counts are read as integers, while the values and the date parts are kept as text and not
// checked here.
constexpr TField<SoapSummaryReportInfo> kSummaryReportInfoFields[] = {
    {"ErrorCode", &SoapSummaryReportInfo::fErrorCode},
    {"ErrorMessage", &SoapSummaryReportInfo::fErrorMessage},
    {"Name", &SoapSummaryReportInfo::fName},
    {"MerchantNo", &SoapSummaryReportInfo::fMerchantNo},
    {"Transactions", &SoapSummaryReportInfo::fTransactions},
    {"Sales", &SoapSummaryReportInfo::fSales},
    {"Sales_value", &SoapSummaryReportInfo::fSales_value},
    {"Refunds", &SoapSummaryReportInfo::fRefunds},
    {"Refunds_value", &SoapSummaryReportInfo::fRefunds_value},
    {"Date", &SoapSummaryReportInfo::fDate},
    {"Month", &SoapSummaryReportInfo::fMonth},
    {"Qtr", &SoapSummaryReportInfo::fQtr},
    {"Year", &SoapSummaryReportInfo::fYear},
};

template <typename Record, size_t N>
std::vector<Record> ReadList(const pugi::xml_node& list, std::string_view item,
                             const TField<Record> (&fields)[N]) {
  std::vector<Record> records;
  if (!list) return records;
  for (pugi::xml_node child : list.children()) {
    if (child.type() != pugi::node_element) continue;
    if (LocalName(child) != item) {
      // Unlike an unknown field of a record, a foreign element in a list is an error, since
      // skipping it would lose an entry unnoticed.
      Fail(vcl::Format("the list holds %s where %s was expected",
                       {Shown(child.name()), std::string(item)}));
    }
    // A single unreadable item fails the whole list; no partial list is returned.
    records.push_back(ReadRecord(child, fields));
  }
  return records;
}

// Gives a null node when there is no element, and leaves it to the caller to decide what that
// means. A second element fails, so there is never a choice between two answers.
pugi::xml_node SingleElementChild(const pugi::xml_node& parent) {
  pugi::xml_node found;
  for (pugi::xml_node child : parent.children()) {
    if (child.type() != pugi::node_element) continue;
    if (found) Fail("the body holds more than one element");
    found = child;
  }
  return found;
}

[[noreturn]] void RaiseFault(const pugi::xml_node& fault) {
  // A missing faultstring and an empty one both read as empty text here, and the fixed message
  // takes their place.
  const std::string text = TextOf(ChildNamed(fault, "faultstring"));
  throw ERemotableException(text.empty() ? "The service answered with a fault" : text);
}

}  // namespace

TSoapAnswer::TSoapAnswer(std::string_view text, std::string_view operation,
                         std::string_view service_namespace)
    : fDocument(std::make_unique<pugi::xml_document>()), fOperation(operation) {
  if (text.empty()) Fail("the answer is empty");
  // load_buffer works on its own copy, so the caller's text need not outlive this constructor. The
  // encoding is fixed, so pugixml does not guess it from the bytes.
  const pugi::xml_parse_result parsed =
      fDocument->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    Fail(vcl::Format("it is not XML (%s at offset %d)",
                     {parsed.description(), static_cast<long long>(parsed.offset)}));
  }
  const pugi::xml_node envelope = fDocument->document_element();
  if (!Is(envelope, "Envelope", kSoapEnvelopeNamespace)) {
    Fail(vcl::Format("it holds %s where a SOAP envelope was expected", {Shown(envelope.name())}));
  }
  const pugi::xml_node body = ChildNamed(envelope, "Body");
  // ChildNamed looked at the local name only, so the namespace is checked here.
  if (!body || NamespaceOf(body) != kSoapEnvelopeNamespace) Fail("the envelope has no body");
  const pugi::xml_node content = SingleElementChild(body);
  // Must come before the test for the expected element, or a fault would be reported as an
  // unreadable answer and the service's own message would be lost.
  if (content && Is(content, "Fault", kSoapEnvelopeNamespace)) RaiseFault(content);
  const std::string expected = fOperation + "Response";
  if (!content || !Is(content, expected, service_namespace)) {
    Fail(vcl::Format("the body holds %s where %s of the service was expected",
                     {content ? Shown(content.name()) : std::string("nothing"), expected}));
  }
  // Copies the handle, not the element. It sits behind a pointer because the header only declares
  // the pugixml types.
  fResponse = std::make_unique<pugi::xml_node>(content);
}

// Defaulted here rather than in the header, because destroying the two pointers needs the complete
// pugixml types.
TSoapAnswer::~TSoapAnswer() = default;
// The document stays where it is on the heap and only its pointer moves, so the handle remains
// valid. The object moved from has no response left and must not be read.
TSoapAnswer::TSoapAnswer(TSoapAnswer&&) noexcept = default;

pugi::xml_node TSoapAnswer::Result() const { return ChildNamed(*fResponse, fOperation + "Result"); }

namespace {
// Turns a null result into an error for the single records and the number.
pugi::xml_node Required(const pugi::xml_node& result, const std::string& operation) {
  if (!result) Fail(vcl::Format("%sResponse has no %sResult", {operation, operation}));
  return result;
}
}  // namespace

SoapCardInfo TSoapAnswer::CardInfo() const {
  return ReadRecord(Required(Result(), fOperation), kCardInfoFields);
}

SoapTransactionResult TSoapAnswer::TransactionResult() const {
  return ReadRecord(Required(Result(), fOperation), kTransactionResultFields);
}

SoapTokenResponse TSoapAnswer::TokenResponse() const {
  return ReadRecord(Required(Result(), fOperation), kTokenResponseFields);
}

// A result element that is present but empty gives 0; only a missing one fails.
int32_t TSoapAnswer::Integer() const { return IntegerOf(Required(Result(), fOperation)); }

// Both list methods pass Result() on without Required, so a null node reaches ReadList and gives
// an empty list.
ArrayOfTransactionSummary TSoapAnswer::TransactionSummaries() const {
  return ReadList(Result(), "TransactionSummary", kTransactionSummaryFields);
}

ArrayOfSummaryReportInfo TSoapAnswer::SummaryReportInfos() const {
  return ReadList(Result(), "SummaryReportInfo", kSummaryReportInfoFields);
}

}  // namespace koruclient
