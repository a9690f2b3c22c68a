// Answers of the service turned into the data of result objects, property
// by property from the wire field of the same name.
#pragma once

#include "koruclient/core/ResultRecords.h"
#include "koruclient/core/SoapRecords.h"

namespace koruclient {

// AuxData stays empty; TxID and TxLocID are not carried over. The amount's
// text becomes CURRENCY (CurrencyFromAnswerText: empty counts as 0, a text
// that is no number raises EConvertError and the operation fails as a call).
TTransactionResultData ToTransactionResult(const SoapTransactionResult& wire);

// As above, for one summary of GetTransactions.
TTransactionSummaryData ToTransactionSummary(const SoapTransactionSummary& wire);

}  // namespace koruclient
