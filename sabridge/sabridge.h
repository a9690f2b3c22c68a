// The bridge library libsabridge80.so: 23 plain C functions over the
// embedded-SQL client library (libdblib8.so, see sqlany/sqlca.h). Callers
// load the bridge, bind these functions by name and hand connection handles,
// statement numbers, cursor names and descriptors through them as plain
// values; they never call the client library themselves.
//
// Conventions of every function:
//  - Results are status codes (sa_status below) unless a function says
//    otherwise. A -2 leaves the SQL code and its text in the connection for
//    sa_getlasterror.
//  - Statement numbers are 16-bit values passed in 32-bit arguments (the low
//    half is used), and so are column numbers.
//  - User values handed back to callbacks are pointer-sized.
//  - Texts are NUL-terminated.
//  - A connection and everything made on it is used by one thread at a time;
//    only sa_cancel_request may be called from another thread meanwhile.
//  - Nothing is ever thrown out of a function or back into the client
//    library: a failure inside the bridge gives -2, with SQL code -300 and
//    its text on the connection, or -3 where there is no connection.
#ifndef SABRIDGE_SABRIDGE_H
#define SABRIDGE_SABRIDGE_H

#include <stdint.h>

#include "sqlany/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SABRIDGE_EXPORT __attribute__((visibility("default")))

enum sa_status {
  SA_OK = 0,
  SA_FREE_FAILED = -1,    /* freeing the client library failed          */
  SA_DATABASE_ERROR = -2, /* the client library reported an error       */
  SA_BAD_ARGUMENT = -3,   /* missing or bad argument, or not allowed    */
  SA_NO_LIBRARY = -4,     /* the client library was not found           */
  SA_WRONG_VERSION = -5,  /* the library found serves another interface */
};

/* A connection handle: the address of a record owned by the bridge. */
typedef struct sa_connection sa_connection;

/* Events: 0 request starts, 1 waiting during a request, 2 request finished,
 * 7 server message (data: sa_message*), 8 connection dropped (data: NULL),
 * 9 debug message (data: the text). Runs on the thread of the request that
 * caused it; every opener of a shared connection receives every event. */
typedef int32_t (*sa_event_callback)(intptr_t user, int32_t event, void *data);

/* Data of event 7; valid during the callback only. */
typedef struct sa_message {
  uint32_t type; /* 0 info, 1 warning, 2 action, 3 status */
  int32_t code;
  uint32_t length; /* bytes of text */
  const char *text;
} sa_message;

/* One piece of a long value read by sa_getdata. total is the value's full
 * length, -1 for NULL (then length is 0). */
typedef void (*sa_piece_callback)(void *destination, const void *data, int32_t length,
                                  int32_t offset, int32_t total, intptr_t user);

/* Writes at most maximum bytes of the value starting at offset into buffer
 * and returns how many it wrote; a negative answer ends the transfer. */
typedef int32_t (*sa_reader_callback)(intptr_t source, int32_t offset, void *buffer,
                                      int32_t maximum, int32_t binary, intptr_t user);

/* ---- Library and connections ------------------------------------------ */

/* flag != 0: loads libdblib8.so, trying in order the folder when given ("\"
 * read as "/"; "" means the bare name), the folder in the registry value
 * "Location" (current user, then machine) + "win32/", and the bare name.
 * A bare name is looked for beside the program, then through the system's
 * library search. Paths of 260 bytes or more are not tried. A library is
 * accepted when it has every entry and serves interface version 8.
 * 0; -5 when only libraries of another version (or lacking entries) were
 * found; -4 when none was. Loads are counted: a load while loaded keeps the
 * loaded library.
 * flag == 0: undoes one load, unloading with the last: 0, or -1 when nothing
 * is loaded. Connections still open are not closed; afterwards they can only
 * be closed (which then just releases them). */
SABRIDGE_EXPORT int32_t sa_init_dll(int32_t flag, const char *folder);

/* flag != 0: opens a connection (or joins the shared one with share_key on
 * this thread) and stores its handle in *handle: 0, -2, -3. After a -2 the
 * handle may already be stored; closing it releases it.
 * flag == 0: closes *handle (pass the same user and callback as on open),
 * sets *handle to NULL and gives 0 (-3 only for a NULL handle address). */
SABRIDGE_EXPORT int32_t sa_connect(int32_t flag, sa_connection **handle, const char *name,
                                   const char *connect, const char *share_key, intptr_t user,
                                   sa_event_callback callback);

/* Any thread: cancels the running request: 0 when passed on, else -3. */
SABRIDGE_EXPORT int32_t sa_cancel_request(sa_connection *connection);
/* kind 0 rollback, 1 commit, 2 begin a transaction: 0, -2, -3. */
SABRIDGE_EXPORT int32_t sa_transact(sa_connection *connection, int32_t kind);
/* The SQL code of the last call; its text into buffer when given. */
SABRIDGE_EXPORT int32_t sa_getlasterror(sa_connection *connection, char *buffer, int32_t length);
/* Rows affected by the last call (or the length of a long value). */
SABRIDGE_EXPORT int32_t sa_getsqlcount(sa_connection *connection);
/* Copies the connection's debug text (always empty); 0. */
SABRIDGE_EXPORT int32_t sa_getdebmsg(sa_connection *connection, char *buffer, int32_t length);

/* ---- Statements and cursors --------------------------------------------- */

SABRIDGE_EXPORT int32_t sa_prepare(sa_connection *connection, const char *sql, int16_t *statement);
SABRIDGE_EXPORT int32_t sa_unprepare(sa_connection *connection, int32_t statement);
/* flags: 1 dynamic scroll, 2 no scroll, 4 insensitive, 8 read only. */
SABRIDGE_EXPORT int32_t sa_declare(sa_connection *connection, const char *cursor, int32_t statement,
                                   int32_t flags);
SABRIDGE_EXPORT int32_t sa_open(sa_connection *connection, const char *cursor, SQLDA *input);
SABRIDGE_EXPORT int32_t sa_close(sa_connection *connection, const char *cursor);
/* 0 only for SQL code 0; -2 for any other code (100: no row). */
SABRIDGE_EXPORT int32_t sa_fetch(sa_connection *connection, const char *cursor, SQLDA *output,
                                 int32_t absolute, int32_t offset);
/* operation 1 insert, 2 update, 3 delete. */
SABRIDGE_EXPORT int32_t sa_curschange(sa_connection *connection, const char *cursor,
                                      int32_t operation, SQLDA *descriptor, SQLDA *second);
/* Describes the input parameters (input != 0) or result columns of the
 * cursor (when named) or statement into a new descriptor stored in *out,
 * which the caller fills with sa_fillda and frees with sa_freefilledda. */
SABRIDGE_EXPORT int32_t sa_describe(sa_connection *connection, int32_t input, const char *cursor,
                                    int32_t statement, SQLDA **out);
SABRIDGE_EXPORT int32_t sa_fillda(sa_connection *connection, SQLDA *descriptor);
SABRIDGE_EXPORT int32_t sa_freefilledda(SQLDA *descriptor);
SABRIDGE_EXPORT int32_t sa_exec(sa_connection *connection, int32_t statement, SQLDA *input,
                                SQLDA *output);
SABRIDGE_EXPORT int32_t sa_execimm(sa_connection *connection, const char *sql);
/* 0 only for SQL code 0, else -2. */
SABRIDGE_EXPORT int32_t sa_resume(sa_connection *connection, const char *cursor);

/* ---- Long values and identity ------------------------------------------- */

/* Reads column (1-based) of the cursor's current row in pieces of at most
 * 3000 bytes, each handed to receiver. */
SABRIDGE_EXPORT int32_t sa_getdata(sa_connection *connection, const char *cursor, int32_t column,
                                   void *destination, sa_piece_callback receiver, intptr_t user);
/* mode 0: creates the connection variable `name` (LONG BINARY when binary,
 * else LONG VARCHAR) and fills it from reader in pieces; mode 1: drops it;
 * other modes do nothing. name must be a plain identifier of at most 31
 * characters. */
SABRIDGE_EXPORT int32_t sa_set(sa_connection *connection, int32_t mode, const char *name,
                               int32_t binary, intptr_t source, int32_t total,
                               sa_reader_callback reader, intptr_t user);
/* The connection's last identity value as text, cut to length - 1. */
SABRIDGE_EXPORT int32_t sa_getidentity(sa_connection *connection, char *buffer, int32_t length);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SABRIDGE_SABRIDGE_H */
