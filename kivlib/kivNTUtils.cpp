/*
 * Fills a TPipeSecurity with the two granted names and the caller's inherit wish.
 */
#include "kivlib/kivNTUtils.h"

TPipeSecurity MakePipeSecurity(bool inheritable) {
  TPipeSecurity security;
  security.Granted = {"root", "administrators"};
  security.InheritRequested = inheritable;
  return security;
}
