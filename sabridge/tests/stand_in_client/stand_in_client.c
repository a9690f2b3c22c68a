/* A stand-in client library for the loading tests: every entry succeeds and
 * does nothing, db_version_check accepts SERVED_VERSION only, and
 * sqlerror_message answers with the path this library was loaded from, so a
 * test can tell which copy the bridge picked. LACKS_RESUME leaves out one
 * entry. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

#include "sqlany/sqlca.h"

/* Sets only the result code, and accepts a null SQLCA so that an entry called without one still
   returns normally. */
static void ok(SQLCA *sqlca) {
  if (sqlca != NULL) sqlca->sqlcode = 0;
}

/* An exact match, not a minimum: a newer version is refused with 0 just as an older one is. */
unsigned int db_version_check(unsigned int version) { return version == SERVED_VERSION; }
unsigned int db_init(SQLCA *sqlca) { ok(sqlca); return 1; }
unsigned int db_fini(SQLCA *sqlca) { ok(sqlca); return 1; }
unsigned int db_string_connect(SQLCA *sqlca, char *str) { (void)str; ok(sqlca); return 1; }
void dbpp_setconnect(SQLCA *sqlca, char *name) { (void)name; ok(sqlca); }
void dbpp_disconnect(SQLCA *sqlca, char *name) { (void)name; ok(sqlca); }
/* Each prepare hands out the same statement number, 1, since no statement is kept here. The number
   is written without a null check, so the caller must pass a valid stat. */
void dbpp_prepare_describe(SQLCA *sqlca, char *r, char *p, short *stat, char *sql,
                           SQLDA *rda, SQLDA *da, unsigned int flags, unsigned int ln) {
  (void)r; (void)p; (void)sql; (void)rda; (void)da; (void)flags; (void)ln;
  *stat = 1;
  ok(sqlca);
}
void dbpp_select(SQLCA *sqlca, char *r, char *p, short *stat, SQLDA *in, SQLDA *out) {
  (void)r; (void)p; (void)stat; (void)in; (void)out;
  ok(sqlca);
}
void dbpp_execute_into(SQLCA *sqlca, char *r, char *p, short *stat, SQLDA *in, SQLDA *out) {
  (void)r; (void)p; (void)stat; (void)in; (void)out;
  ok(sqlca);
}
void dbpp_execute_imm(SQLCA *sqlca, char *sql, unsigned short kind) { (void)sql; (void)kind; ok(sqlca); }
void dbpp_dropstmt(SQLCA *sqlca, char *r, char *p, short *stat) { (void)r; (void)p; (void)stat; ok(sqlca); }
void dbpp_declare(SQLCA *sqlca, char *name, char *r, char *p, short *stat, unsigned int o) {
  (void)name; (void)r; (void)p; (void)stat; (void)o;
  ok(sqlca);
}
void dbpp_open(SQLCA *sqlca, char *name, char *r, char *p, short *stat, SQLDA *in,
               short block, short isolation, unsigned int options) {
  (void)name; (void)r; (void)p; (void)stat; (void)in; (void)block; (void)isolation; (void)options;
  ok(sqlca);
}
void dbpp_fetch(SQLCA *sqlca, char *name, unsigned short kind, int32_t offset, SQLDA *out,
                short block, unsigned short r) {
  (void)name; (void)kind; (void)offset; (void)out; (void)block; (void)r;
  ok(sqlca);
}
void dbpp_close(SQLCA *sqlca, char *name) { (void)name; ok(sqlca); }
void dbpp_describe(SQLCA *sqlca, char *r, char *p, short *stat, SQLDA *da, unsigned int kind) {
  (void)r; (void)p; (void)stat; (void)kind;
  /* Reports zero columns, so a caller that loops up to sqld reads no column entries. The
     descriptor itself must not be null. */
  da->sqld = 0;
  ok(sqlca);
}
void dbpp_describe_cursor(SQLCA *sqlca, char *name, SQLDA *da, unsigned int kind) {
  (void)name; (void)kind;
  /* As in dbpp_describe, the count is cleared because the caller's descriptor may hold an earlier
     one. */
  da->sqld = 0;
  ok(sqlca);
}
void dbpp_put_into(SQLCA *sqlca, char *name, SQLDA *da, SQLDA *second) {
  (void)name; (void)da; (void)second;
  ok(sqlca);
}
void dbpp_update(SQLCA *sqlca, char *name, SQLDA *da) { (void)name; (void)da; ok(sqlca); }
void dbpp_delete(SQLCA *sqlca, char *name, char *r1, char *r2) { (void)name; (void)r1; (void)r2; ok(sqlca); }
void dbpp_get_data(SQLCA *sqlca, char *name, unsigned short column, int32_t offset, SQLDA *da,
                   unsigned short r) {
  (void)name; (void)column; (void)offset; (void)da; (void)r;
  ok(sqlca);
}
#ifndef LACKS_RESUME
/* When LACKS_RESUME is defined this symbol is absent from the built library, so a lookup by name
   fails for it while the other names still resolve. */
void dbpp_resume(SQLCA *sqlca, char *name) { (void)name; ok(sqlca); }
#endif
void dbpp_commit(SQLCA *sqlca, unsigned int r) { (void)r; ok(sqlca); }
void dbpp_rollback(SQLCA *sqlca, unsigned int r) { (void)r; ok(sqlca); }
int db_cancel_request(SQLCA *sqlca) { (void)sqlca; return 0; }

char *sqlerror_message(SQLCA *sqlca, char *buffer, int max) {
  (void)sqlca;
  Dl_info info;
  const char *path = "";
  /* dladdr maps the address of this function to the shared object containing it, which is how the
     copy learns its own file. If the lookup fails, path stays empty and the caller gets an empty
     text. */
  if (dladdr((void *)&sqlerror_message, &info) != 0 && info.dli_fname != NULL) path = info.dli_fname;
  /* With max at 0 or below there is no room even for the terminator, so the buffer is left
     untouched. */
  if (max > 0) {
    /* strncpy adds no terminator when it cuts the text, so the last byte is set by hand. With max
       8, "/tmp/a/lib.so" becomes the seven characters "/tmp/a/" and a terminator. */
    strncpy(buffer, path, (size_t)max - 1);
    buffer[max - 1] = '\0';
  }
  return buffer;
}

/* The callback is dropped, so a test that registers one will not see it called from here. */
void db_register_a_callback(SQLCA *sqlca, int index, SQLANY_CALLBACK callback) {
  (void)sqlca; (void)index; (void)callback;
}
/* No descriptor is ever allocated, so free_sqlda has nothing to release. */
SQLDA *alloc_sqlda(unsigned int numvar) { (void)numvar; return NULL; }
void free_sqlda(SQLDA *da) { (void)da; }
/* Returns the caller's own descriptor with no buffers added, which is why free_filled_sqlda can be
   empty. */
SQLDA *fill_sqlda(SQLDA *da) { return da; }
void free_filled_sqlda(SQLDA *da) { (void)da; }
