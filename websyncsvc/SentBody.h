// TSentBody: the body of the last web request as it was sent, kept for the
// reports of a process. The output sections it holds are referred to, not
// copied (TMultipartBody): their owner may only append to them while the
// body is kept, or must Detach it first.
#pragma once

#include <string>
#include <vector>

#include "kivlib/kivUploadUtils.h"

struct TSentBody {
  TMultipartBody Body;
  // The form values to hide in the text.
  std::vector<std::string> Secrets;

  // The body in one string, the secrets masked.
  std::string Text() const;
};
