/* A fake bridge for the loading tests: every export exists (LACKS_DECLARE
 * leaves out sa_declare) and does nothing; sa_init_dll answers INIT_RESULT
 * for a load and counts its calls in fake_bridge_init_calls. */
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT int fake_bridge_init_calls = 0;

EXPORT int32_t sa_init_dll(int32_t flag, const char *folder) {
  (void)folder;
  if (flag == 0) return 0;
  ++fake_bridge_init_calls;
  return INIT_RESULT;
}

#define STUB(name) \
  EXPORT int32_t name(void) { return 0; }

STUB(sa_getsqlcount)
STUB(sa_fetch)
STUB(sa_getlasterror)
STUB(sa_getdebmsg)
STUB(sa_connect)
STUB(sa_transact)
STUB(sa_prepare)
STUB(sa_unprepare)
#ifndef LACKS_DECLARE
STUB(sa_declare)
#endif
STUB(sa_open)
STUB(sa_close)
STUB(sa_curschange)
STUB(sa_fillda)
STUB(sa_freefilledda)
STUB(sa_exec)
STUB(sa_execimm)
STUB(sa_describe)
STUB(sa_getdata)
STUB(sa_set)
STUB(sa_cancel_request)
STUB(sa_getidentity)
STUB(sa_resume)
