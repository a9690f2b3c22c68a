// Reading the service's answer to one call. Answers come from outside: a
// text that is not XML, is cut short, holds another operation's answer or
// a field that is no number fails with a message that says so; nothing is
// guessed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "koruclient/core/SoapRecords.h"
#include "vcl/Exception.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace koruclient {

// An answer that cannot be read.
VCL_DECLARE_EXCEPTION(ESoapAnswerError, vcl::Exception);
// A SOAP fault of the service; the message is its faultstring.
VCL_DECLARE_EXCEPTION(ERemotableException, vcl::Exception);

class TSoapAnswer {
 public:
  // Parses `text` as the answer to `operation`: a SOAP 1.1 envelope whose
  // body holds either a fault (raised as ERemotableException) or the
  // element "<operation>Response" in `service_namespace`. Raises
  // ESoapAnswerError for anything else.
  TSoapAnswer(std::string_view text, std::string_view operation,
              std::string_view service_namespace);
  ~TSoapAnswer();
  TSoapAnswer(TSoapAnswer&&) noexcept;
  TSoapAnswer(const TSoapAnswer&) = delete;
  TSoapAnswer& operator=(const TSoapAnswer&) = delete;

  // The result element "<operation>Result" read as one record or value.
  // Fields are found by name in any order; fields the record does not know
  // are passed over, a known one given twice fails; a missing or empty
  // field keeps its start value. A missing result element fails, except for
  // the lists, which are then empty.
  SoapCardInfo CardInfo() const;
  SoapTransactionResult TransactionResult() const;
  SoapTokenResponse TokenResponse() const;
  int32_t Integer() const;
  // Items other than "TransactionSummary" / "SummaryReportInfo" fail.
  ArrayOfTransactionSummary TransactionSummaries() const;
  ArrayOfSummaryReportInfo SummaryReportInfos() const;

 private:
  pugi::xml_node Result() const;  // null when there is none

  std::unique_ptr<pugi::xml_document> fDocument;
  std::string fOperation;
  // The "<operation>Response" element inside fDocument.
  std::unique_ptr<pugi::xml_node> fResponse;
};

}  // namespace koruclient
