/*
 * Describes the token result to callers that reach it by name or dispatch id: the get and the put
 * of a property share one id, so three ids cover six accessors.
 */
#include "koruclient/TokenResponseu.h"

namespace koruclient {

namespace {

using I = IKORUTokenResponse;

constexpr plat::DispMember kMembers[] = {
    plat::DispGet<&I::get_ErrorCode>(1, "ErrorCode"),
    plat::DispPut<&I::put_ErrorCode>(1, "ErrorCode"),
    plat::DispGet<&I::get_ErrorMessage>(2, "ErrorMessage"),
    plat::DispPut<&I::put_ErrorMessage>(2, "ErrorMessage"),
    plat::DispGet<&I::get_Token>(3, "Token"),
    plat::DispPut<&I::put_Token>(3, "Token"),
};

}  // namespace

extern const plat::DispInterface kIKORUTokenResponse = {
    IID_IKORUTokenResponse, "IKORUTokenResponse", "Dispatch interface for KORUTokenResponse Object", 1, 0,
    kMembers};

}  // namespace koruclient
