/*
 * Describes the IKORUCardInfo interface for callers that reach it by name or number at run time. A
 * table ties each dispatch id and property name to the accessor that serves it, and kIKORUCardInfo
 * joins that table to the interface's id and name; TKORUCardInfo takes this description as a
 * template argument.
 */
#include "koruclient/CardInfou.h"

namespace koruclient {

namespace {

using I = IKORUCardInfo;

// A property has two rows with the same id and name, one to read and one to write. Clients may
// have compiled the ids in, so existing numbers must stay and a new property needs a new one.
constexpr plat::DispMember kMembers[] = {
    plat::DispGet<&I::get_ErrorCode>(1, "ErrorCode"),
    plat::DispPut<&I::put_ErrorCode>(1, "ErrorCode"),
    plat::DispGet<&I::get_ErrorMessage>(2, "ErrorMessage"),
    plat::DispPut<&I::put_ErrorMessage>(2, "ErrorMessage"),
    plat::DispGet<&I::get_CardScheme>(3, "CardScheme"),
    plat::DispPut<&I::put_CardScheme>(3, "CardScheme"),
    plat::DispGet<&I::get_CardIssuer>(4, "CardIssuer"),
    plat::DispPut<&I::put_CardIssuer>(4, "CardIssuer"),
    plat::DispGet<&I::get_Supports>(5, "Supports"),
    plat::DispPut<&I::put_Supports>(5, "Supports"),
    plat::DispGet<&I::get_IssueLength>(6, "IssueLength"),
    plat::DispPut<&I::put_IssueLength>(6, "IssueLength"),
    plat::DispGet<&I::get_IssuePosition>(7, "IssuePosition"),
    plat::DispPut<&I::put_IssuePosition>(7, "IssuePosition"),
    plat::DispGet<&I::get_ValidFromLength>(8, "ValidFromLength"),
    plat::DispPut<&I::put_ValidFromLength>(8, "ValidFromLength"),
    plat::DispGet<&I::get_ValidFromPosition>(9, "ValidFromPosition"),
    plat::DispPut<&I::put_ValidFromPosition>(9, "ValidFromPosition"),
    plat::DispGet<&I::get_PanLength>(10, "PanLength"),
    plat::DispPut<&I::put_PanLength>(10, "PanLength"),
    plat::DispGet<&I::get_HotList>(11, "HotList"),
    plat::DispPut<&I::put_HotList>(11, "HotList"),
    plat::DispGet<&I::get_ServiceCodePosition>(12, "ServiceCodePosition"),
    plat::DispPut<&I::put_ServiceCodePosition>(12, "ServiceCodePosition"),
    plat::DispGet<&I::get_CountryCode>(13, "CountryCode"),
    plat::DispPut<&I::put_CountryCode>(13, "CountryCode"),
};

}  // namespace

extern const plat::DispInterface kIKORUCardInfo = {
    IID_IKORUCardInfo, "IKORUCardInfo", "Dispatch interface for KORUCardInfo Object", 1, 0, kMembers};

}  // namespace koruclient
