// Message texts of the data access components with their resource numbers.
// "%s" and "%d" are filled in by the raiser (vcl::Format).
#pragma once

#include <cstdint>

// Pairs each message text with its number, so that a raiser can pass both as one constant. Texts
// with "%s" or "%d" must go through vcl::Format first, with arguments in the order of their marks.
struct TSaResString {
  int32_t Id;
  const char* Text;
};

inline constexpr TSaResString SUpdateRecordChanged{
    65312, "Update record error: Record deleted or changed by another user"};
inline constexpr TSaResString SDeleteRecordChanged{
    65313, "Delete record error: Record deleted or changed by another user"};
inline constexpr TSaResString SUpdateMultipleRows{
    65314, "Update record error: multiple rows match the update criteria"};
inline constexpr TSaResString SDeleteMultipleRows{
    65315, "Delete record error: multiple rows match the delete criteria"};
// TSaDbBase::EnsureBridge raises this for SA_NO_LIBRARY and the next one for SA_WRONG_VERSION;
// other load failures use SDllInitError.
inline constexpr TSaResString SDllsNotFound{65316, "Sybase Dlls not found"};
inline constexpr TSaResString SWrongVersion{65317, "Wrong Sybase version"};
// Takes the library's file name, then the numeric result. EnsureBridge formats the text itself and
// appends the loader's details, so it raises with number 0 instead of this Id.
inline constexpr TSaResString SDllInitError{65335, "Dll initialization error: %s. Error code: %d."};
inline constexpr TSaResString SCommonError{65336, "Common error"};
inline constexpr TSaResString SInvalidArguments{65337, "Invalid arguments"};
inline constexpr TSaResString SUnknownError{65338, "Unknown error"};
inline constexpr TSaResString SDuplicateParamName{65339, "Duplicate parameter name"};
inline constexpr TSaResString SNotConnected{65340, "Not connected to database"};
inline constexpr TSaResString SUnsupportedFieldType{65341, "Unsupported field type: %s"};
inline constexpr TSaResString SNotImplemented{65342, "Supporting of '%s' is not implemented yet"};
inline constexpr TSaResString SCallNotAllowed{65343, "Calling %s is not allowed in this place"};
