/*
 * Builds the text anew on each call and masks it only when there are secrets.
 */
#include "websyncsvc/SentBody.h"

#include "net/SecretMask.h"

std::string TSentBody::Text() const {
  std::string text = Body.Text();
  return Secrets.empty() ? text : net::MaskSecrets(text, Secrets);
}
