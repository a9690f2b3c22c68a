/*
 * sqlca.h - binary interface of libdblib8.so, the embedded-SQL client
 * library over our SQLite engine.
 *
 * CONTRACT (this header only grows; nothing in it is ever changed or
 * removed once published):
 *  - Plain C, native x86-64 System V calling convention, no packing except
 *    where stated. Every struct keeps the field order the callers rely on;
 *    pointer fields are pointer-sized. The static_asserts below pin offsets.
 *  - SQLCA: 136 bytes; sqlcode (int32) at byte 12; sqlerrd[2] (int32) at
 *    byte 104 holds the rows affected by the last statement, the row count
 *    of a cursor after OPEN (below 0: an estimate, see dbpp_open), and the
 *    full length of a value after GET DATA.
 *    db_init writes "SQLCA   " into sqlcaid; the library never reads
 *    sqlcaid back, so a caller may keep its own 8 bytes there afterwards
 *    (the library finds its state by the SQLCA's address).
 *  - Every call that takes an SQLCA resets sqlcode, sqlerrd[] and sqlwarn[]
 *    first and leaves the outcome there: 0 success, 100 no row, other
 *    positive values warnings, negative values errors. sqlerror_message
 *    gives the text of the last outcome.
 *  - Statement numbers are 16-bit, unique per connection, never 0. Cursor
 *    names are per connection and compared without regard to case.
 *  - A connection and everything made on it is used by one thread at a
 *    time. Only db_cancel_request may be called from another thread (or
 *    from a callback) while a request runs.
 *  - Callbacks run on the thread whose request causes them, inside that
 *    request; the library holds no lock while it calls them.
 *  - No exception ever leaves an entry point: a failure inside one (memory
 *    running out, or a callback that throws) ends the call with -300 "Run
 *    time SQL error -- <text>"; entries with a result then answer 0 or
 *    NULL.
 *  - Descriptors from alloc_sqlda belong to the library; fill_sqlda gives
 *    the variables data (and, when missing, indicator) storage that is
 *    released by free_filled_sqlda or free_sqlda.
 */
#ifndef SQLANY_SQLCA_H
#define SQLANY_SQLCA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SQLANY_EXPORT __attribute__((visibility("default")))

/* The interface version that db_version_check accepts. */
#define SQLANY_INTERFACE_VERSION 8

/* ---- Communication area ------------------------------------------------ */

typedef struct sqlca {
  char sqlcaid[8];      /*   0 "SQLCA   " after db_init                     */
  int32_t sqlcabc;      /*   8 size of the SQLCA: 136                        */
  int32_t sqlcode;      /*  12 outcome of the last call                      */
  int16_t sqlerrml;     /*  16 length of sqlerrmc                            */
  char sqlerrmc[70];    /*  18 parameter of the message (e.g. a table name)  */
  char sqlerrp[8];      /*  88 reserved                                      */
  int32_t sqlerrd[6];   /*  96 [2] at 104: row count / value length          */
  char sqlwarn[8];      /* 120 [0] 'W' when any warning, [1] 'W' truncation */
  char sqlstate[6];     /* 128 five characters and a NUL                     */
} SQLCA;

/* ---- Descriptors ------------------------------------------------------- */

#define SQLANY_NAME_MAX 30

struct sqlname {
  int16_t length;              /* number of characters in data           */
  char data[SQLANY_NAME_MAX];  /* not NUL-terminated when 30 long         */
};

typedef struct sqlvar {
  int16_t sqltype;   /*  0 type code; bit 0 set means nullable              */
  int16_t sqllen;    /*  2 length, meaning by type (see below)              */
  void *sqldata;     /*  8 value; NULL: the variable is skipped on fetch    */
  int16_t *sqlind;   /* 16 indicator: <0 NULL, 0 value, >0 truncated (full
                             length); after a describe it holds the flags
                             SQLANY_DESCRIBE_*                                */
  struct sqlname sqlname; /* 24 */
} SQLVAR;            /* 56 bytes */

typedef struct sqlda {
  char sqldaid[8];   /*  0 "SQLDA   "                                      */
  int32_t sqldabc;   /*  8 size of the descriptor in bytes                 */
  int16_t sqln;      /* 12 number of variables allocated                   */
  int16_t sqld;      /* 14 number of variables described / in use          */
  SQLVAR sqlvar[1];  /* 16 sqln entries                                    */
} SQLDA;

/* Size in bytes of a descriptor with n variables (for static ones). */
#define SQLDASIZE(n) (offsetof(SQLDA, sqlvar) + (size_t)(n) * sizeof(SQLVAR))

/* Flags a describe leaves in *sqlind (when the variable has an indicator). */
#define SQLANY_DESCRIBE_TYPE_OPEN 0x1000  /* input: the caller picks type and
                                             length (sqllen is then 0)       */
#define SQLANY_DESCRIBE_PROC_IN 0x4000   /* input whose type and length the
                                            describe gives (the column the
                                            statement writes or compares
                                            it with)                        */
#define SQLANY_DESCRIBE_PROC_OUT 0x8000   /* never set: no procedures       */

/* ---- Type codes (even; +1 = nullable) -----------------------------------
 * sqllen by type:
 *   384/388/392  date/time/timestamp as NUL-terminated text of sqllen bytes
 *   390          struct sqlany_datetime, sqllen 14
 *   448/524      struct sqlany_varchar: 16-bit length + bytes; capacity
 *                sqllen - 2. A describe gives varchar(n)/binary(n) n + 3.
 *   452          fixed characters, blank-padded to sqllen on output;
 *                char(n) is described with n + 1
 *   456/528      long character/binary: described with 32767; on fetch
 *                handled exactly like 448/524; as input a struct
 *                sqlany_longvarchar, whose counts give the length (sqllen
 *                is not used)
 *   460          NUL-terminated string in sqllen bytes
 *   480 double (8), 482 float (4), 496 int32, 500 int16, 604 int8,
 *   608 int64, 612 uint32, 616 uint16, 620 uint64, 624 bit (1 byte)
 *   484          packed decimal: sqllen = precision + 256 * scale; value in
 *                precision / 2 + 1 bytes, one digit per nibble, the last
 *                nibble the sign (12 positive, 13 negative), with an even
 *                precision a leading 0 nibble                            */
#define SQLTYPE_DATE 384
#define SQLTYPE_TIME 388
#define SQLTYPE_DATETIME_STRUCT 390
#define SQLTYPE_TIMESTAMP 392
#define SQLTYPE_VARCHAR 448
#define SQLTYPE_FIXCHAR 452
#define SQLTYPE_LONGVARCHAR 456
#define SQLTYPE_STRING 460
#define SQLTYPE_DOUBLE 480
#define SQLTYPE_FLOAT 482
#define SQLTYPE_DECIMAL 484
#define SQLTYPE_INT 496
#define SQLTYPE_SMALLINT 500
#define SQLTYPE_BINARY 524
#define SQLTYPE_LONGBINARY 528
#define SQLTYPE_TINYINT 604
#define SQLTYPE_BIGINT 608
#define SQLTYPE_UNSINT 612
#define SQLTYPE_UNSSMALLINT 616
#define SQLTYPE_UNSBIGINT 620
#define SQLTYPE_BIT 624
#define SQLTYPE_NULLABLE 1
#define SQLTYPE_CODE(t) ((t) & ~1)

/* The 14-byte date-time structure (type 390). month is 0-11. */
#pragma pack(push, 1)
typedef struct sqlany_datetime {
  uint16_t year;         /*  0 */
  uint8_t month;         /*  2 0 = January */
  uint8_t day_of_week;   /*  3 0 = Sunday; ignored on input */
  uint16_t day_of_year;  /*  4 ignored on input */
  uint8_t day;           /*  6 1-31 */
  uint8_t hour;          /*  7 */
  uint8_t minute;        /*  8 */
  uint8_t second;        /*  9 */
  uint32_t microsecond;  /* 10 */
} SQLANY_DATETIME;
#pragma pack(pop)

/* Types 448 and 524 (and 456/528 on fetch through this library). */
typedef struct sqlany_varchar {
  uint16_t len;
  char array[1];
} SQLANY_VARCHAR;

/* Input values of types 456 and 528: any length. The value is the first
 * min(stored_len, array_len) bytes of array; untrunc_len is not read. */
typedef struct sqlany_longvarchar {
  uint32_t array_len;   /* bytes that array holds */
  uint32_t stored_len;  /* bytes of the value */
  uint32_t untrunc_len; /* the value's full length */
  char array[1];
} SQLANY_LONGVARCHAR;

/* ---- Callbacks ------------------------------------------------------------
 * db_register_a_callback takes any of these as a generic function pointer;
 * the event index decides the real type. Registering NULL removes one.
 * The results are ignored. */
typedef void (*SQLANY_CALLBACK)(void);

#define SQLANY_EVENT_START 0          /* SQLANY_REQUEST_CALLBACK            */
#define SQLANY_EVENT_WAIT 1           /* SQLANY_REQUEST_CALLBACK, repeated
                                         about every 100 ms of a long request */
#define SQLANY_EVENT_FINISH 2         /* SQLANY_REQUEST_CALLBACK            */
#define SQLANY_EVENT_MESSAGE 7        /* SQLANY_MESSAGE_CALLBACK            */
#define SQLANY_EVENT_CONN_DROPPED 8   /* SQLANY_DROPPED_CALLBACK            */
#define SQLANY_EVENT_DEBUG_MESSAGE 9  /* SQLANY_DEBUG_CALLBACK              */
#define SQLANY_EVENT_COUNT 10

typedef int (*SQLANY_REQUEST_CALLBACK)(SQLCA *sqlca);
/* msg_type: 0 info, 1 warning, 2 action, 3 status; text holds length bytes
 * and a NUL; valid during the call only. */
typedef int (*SQLANY_MESSAGE_CALLBACK)(SQLCA *sqlca, unsigned short msg_type,
                                       int32_t code, unsigned short length,
                                       char *text);
/* The connection was dropped by the engine (the database became unusable);
 * later requests on it fail with -101. conn_name is the dropped one's. */
typedef int (*SQLANY_DROPPED_CALLBACK)(SQLCA *sqlca, char *conn_name);
/* Only with the connection parameter debug=yes: each statement text. */
typedef int (*SQLANY_DEBUG_CALLBACK)(SQLCA *sqlca, char *text);

/* ---- Entry points -------------------------------------------------------
 * reserved: pass NULL / 0. progname: the caller's program name, accepted
 * and ignored. stat: address of a statement number. */

/* Non-zero when version is SQLANY_INTERFACE_VERSION. */
SQLANY_EXPORT unsigned int db_version_check(unsigned int version);

/* Prepares the SQLCA for use (again); 1 on success. */
SQLANY_EXPORT unsigned int db_init(SQLCA *sqlca);
/* Disconnects every connection of the SQLCA (rolling back) and forgets it;
 * 1 on success. */
SQLANY_EXPORT unsigned int db_fini(SQLCA *sqlca);

/* Connects with "key=value;..." (keys without regard to case, values may be
 * quoted with " or ', a doubled quote standing for itself; at most 4096
 * bytes). Keys: uid/userid, pwd/password, dbf/databasefile,
 * dbn/databasename, eng/enginename/servername, con/connectionname,
 * start/autostart (accepted, never executed), agent, autostop, links/
 * commlinks, integrated, charset, debug (yes: debug messages), idle,
 * logfile (accepted, ignored). Any other key is rejected with -95; -95
 * texts name the item by its place only, never by its text. A file named
 * by dbf must exist (never created): -83 otherwise; -82 naming the file
 * when it or its folder cannot be written; a bad login -103.
 * The new connection becomes the current one. 1 on success, else 0. */
SQLANY_EXPORT unsigned int db_string_connect(SQLCA *sqlca, char *str);

/* Makes the named connection current (-108 when there is none). */
SQLANY_EXPORT void dbpp_setconnect(SQLCA *sqlca, char *name);
/* Disconnects the named connection, the current one for NULL, "" or
 * "CURRENT", every one for "ALL"; an open transaction is rolled back. */
SQLANY_EXPORT void dbpp_disconnect(SQLCA *sqlca, char *name);

/* Prepares sql as a new statement and stores its number in *stat. When
 * descriptor is given its result columns are described into it (the flag
 * bit 0x100 names this; other flag bits are accepted and ignored).
 * longnames: reserved. */
#define SQLANY_PREPARE_DESCRIBE_OUTPUT 0x100
SQLANY_EXPORT void dbpp_prepare_describe(SQLCA *sqlca, char *reserved,
                                         char *progname, short *stat,
                                         char *sql, SQLDA *reserved_da,
                                         SQLDA *descriptor,
                                         unsigned int flags,
                                         unsigned int longnames);
/* Executes a statement that gives one row into output: 100 without a row,
 * -185 with more than one. */
SQLANY_EXPORT void dbpp_select(SQLCA *sqlca, char *reserved, char *progname,
                               short *stat, SQLDA *input, SQLDA *output);
/* Executes a prepared statement with its parameters from input; when the
 * statement gives rows and output is given, the first row goes there
 * (100 without a row). sqlerrd[2]: rows affected. */
SQLANY_EXPORT void dbpp_execute_into(SQLCA *sqlca, char *reserved,
                                     char *progname, short *stat,
                                     SQLDA *input, SQLDA *output);
/* Executes sql at once: one statement or several separated by ";". kind is
 * accepted and ignored. sqlerrd[2]: rows affected by the last one. */
SQLANY_EXPORT void dbpp_execute_imm(SQLCA *sqlca, char *sql,
                                    unsigned short kind);
/* Drops a prepared statement (and closes cursors declared on it). */
SQLANY_EXPORT void dbpp_dropstmt(SQLCA *sqlca, char *reserved,
                                 char *progname, short *stat);

/* Cursor options. Without NO_SCROLL a cursor scrolls: it reads all its rows
 * at OPEN and keeps them (INSENSITIVE and the default dynamic cursor alike:
 * neither sees later changes). With NO_SCROLL it only moves forward, and a
 * cursor over one read-only query reads its rows as they are fetched,
 * holding one at a time; its rows are still those of the OPEN: before any
 * other statement runs on the connection, the rows not yet fetched are
 * read and kept. READONLY is accepted. */
#define SQLANY_CURSOR_READONLY 0x0002
#define SQLANY_CURSOR_INSENSITIVE 0x0400
#define SQLANY_CURSOR_NO_SCROLL 0x4000

/* Declares cursor name over the statement *stat. */
SQLANY_EXPORT void dbpp_declare(SQLCA *sqlca, char *name, char *reserved,
                                char *progname, short *stat,
                                unsigned int options);
/* Opens cursor name: with stat non-NULL and *stat non-zero the cursor is
 * declared over that statement first (with options), else it must have
 * been declared. sqlerrd[2] is the number of rows: exact for a scroll
 * cursor, and for a no-scroll one when the connection's option ROW_COUNTS
 * is on (the rows are counted first); otherwise a no-scroll cursor gives 0
 * when it has no row and -1, an estimate, when it has some. */
SQLANY_EXPORT void dbpp_open(SQLCA *sqlca, char *name, char *reserved,
                             char *progname, short *stat, SQLDA *input,
                             short block_size, short isolation,
                             unsigned int options);
/* kind 1: absolute offset (1 first row, -1 last, 0 before the first);
 * kind 2: relative (1 next, -1 previous, 0 the current row again).
 * output NULL only moves. No row at the new position: 100. A no-scroll
 * cursor refuses a move back and an absolute move from the end with -668
 * "Cursor is restricted to FETCH NEXT operations". */
#define SQLANY_FETCH_ABSOLUTE 1
#define SQLANY_FETCH_RELATIVE 2
SQLANY_EXPORT void dbpp_fetch(SQLCA *sqlca, char *name, unsigned short kind,
                              int32_t offset, SQLDA *output,
                              short block_size, unsigned short reserved);
SQLANY_EXPORT void dbpp_close(SQLCA *sqlca, char *name);

/* kind 1: the result columns, kind 2: the input parameters. Writes the
 * first min(sqln, count) variables and sets sqld = count. */
#define SQLANY_DESCRIBE_OUTPUT 1
#define SQLANY_DESCRIBE_INPUT 2
SQLANY_EXPORT void dbpp_describe(SQLCA *sqlca, char *reserved,
                                 char *progname, short *stat,
                                 SQLDA *descriptor, unsigned int kind);
SQLANY_EXPORT void dbpp_describe_cursor(SQLCA *sqlca, char *name,
                                        SQLDA *descriptor,
                                        unsigned int kind);

/* Changes through a cursor: insert the values of descriptor, update or
 * delete the current row. The rules:
 *  - The cursor must be open (-170 undeclared, -180 not open) and its query
 *    must read exactly one base table, directly or through a view. A join
 *    (also one whose second table gives no column), a subquery over another
 *    table, a view over several tables, or no table at all: -134
 *    "Feature 'changes through a cursor not over exactly one table' not
 *    implemented"; a query with no column of its table, or over a table
 *    without row ids, also -134.
 *  - Values: variable i of the descriptor goes to result column i. A
 *    negative indicator gives NULL; a variable with a NULL data address, or
 *    a column at or past sqld, is left out (insert: the column's default
 *    applies; update: the column keeps its value). Result columns that are
 *    expressions, not columns of the table, are never written.
 *  - dbpp_put_into inserts one row (sqlerrd[2] = 1). When second is given
 *    (it may be descriptor itself) the row is written into it as the table
 *    now holds it, read back by its row id, with the conversions of a
 *    fetch: assigned keys and defaults appear there; an expression column
 *    gets the value given for it, else NULL. The row is appended to the
 *    cursor's rows; a cursor after the last row stays after the last row.
 *  - dbpp_update / dbpp_delete work on the current row, found in the table
 *    by the values its primary-key columns had when the cursor read it
 *    (all of them must be among the result columns, else -134). No
 *    current row (before the first, after the last), or the row no longer
 *    in the table: -197 "No current row of cursor". sqlerrd[2] = 1 on
 *    success. An update refreshes the cursor's copy of the row from the
 *    table; a delete removes it, leaving the cursor on the row before (or
 *    before the first), so a relative fetch of 1 reads the row that
 *    followed.
 *  - Each change opens the connection's transaction like any statement
 *    that writes; it stays uncommitted until COMMIT. */
SQLANY_EXPORT void dbpp_put_into(SQLCA *sqlca, char *name, SQLDA *descriptor,
                                 SQLDA *second);
SQLANY_EXPORT void dbpp_update(SQLCA *sqlca, char *name, SQLDA *descriptor);
SQLANY_EXPORT void dbpp_delete(SQLCA *sqlca, char *name, char *reserved1,
                               char *reserved2);

/* Writes into the one variable of descriptor the piece of column
 * (1-based) of the cursor's current row that starts at offset; indicator
 * > 0 when more follows, -1 for NULL. sqlerrd[2]: the value's full length.
 * reserved: 0. */
SQLANY_EXPORT void dbpp_get_data(SQLCA *sqlca, char *name,
                                 unsigned short column, int32_t offset,
                                 SQLDA *descriptor, unsigned short reserved);
/* No procedures exist, so an open cursor has no further result set: 100. */
SQLANY_EXPORT void dbpp_resume(SQLCA *sqlca, char *name);

/* Commit / roll back the current connection's transaction. reserved: 0. */
SQLANY_EXPORT void dbpp_commit(SQLCA *sqlca, unsigned int reserved);
SQLANY_EXPORT void dbpp_rollback(SQLCA *sqlca, unsigned int reserved);

/* Asks the request running on the current connection to stop (it then
 * fails with -299). 1 when a request was running and was told, else 0. */
SQLANY_EXPORT int db_cancel_request(SQLCA *sqlca);

/* Text of the last outcome, cut to max - 1 bytes and NUL-terminated;
 * returns buffer. */
SQLANY_EXPORT char *sqlerror_message(SQLCA *sqlca, char *buffer, int max);

/* index: SQLANY_EVENT_*; callback NULL removes the registration. */
SQLANY_EXPORT void db_register_a_callback(SQLCA *sqlca, int index,
                                          SQLANY_CALLBACK callback);

/* A zeroed descriptor with numvar variables ("SQLDA   ", sqln = numvar,
 * sqld = 0); each variable's sqlind points at an int16 of its own inside the
 * descriptor. NULL when numvar is above 32767 or memory runs out. */
SQLANY_EXPORT SQLDA *alloc_sqlda(unsigned int numvar);
/* Gives variables 0 .. sqld-1 data storage by their type and length (and
 * points a NULL sqlind at the variable's own indicator); earlier storage of
 * the same descriptor is released. Returns the descriptor, NULL for a
 * descriptor not made by alloc_sqlda or when memory runs out. */
SQLANY_EXPORT SQLDA *fill_sqlda(SQLDA *da);
/* Both release the descriptor with its storage; unknown pointers and NULL
 * are ignored. */
SQLANY_EXPORT void free_filled_sqlda(SQLDA *da);
SQLANY_EXPORT void free_sqlda(SQLDA *da);

#ifdef __cplusplus
}  /* extern "C" */
#endif

/* ---- Layout checks ------------------------------------------------------ */
#ifdef __cplusplus
#define SQLANY_STATIC_ASSERT static_assert
#else
#define SQLANY_STATIC_ASSERT _Static_assert
#endif
SQLANY_STATIC_ASSERT(sizeof(SQLCA) == 136, "SQLCA is 136 bytes");
SQLANY_STATIC_ASSERT(offsetof(SQLCA, sqlcode) == 12, "sqlcode at 12");
SQLANY_STATIC_ASSERT(offsetof(SQLCA, sqlerrd) + 2 * sizeof(int32_t) == 104,
                     "sqlerrd[2] at 104");
SQLANY_STATIC_ASSERT(offsetof(SQLCA, sqlstate) == 128, "sqlstate at 128");
SQLANY_STATIC_ASSERT(sizeof(SQLVAR) == 56, "SQLVAR is 56 bytes");
SQLANY_STATIC_ASSERT(offsetof(SQLVAR, sqllen) == 2, "sqllen at 2");
SQLANY_STATIC_ASSERT(offsetof(SQLVAR, sqldata) == 8, "sqldata at 8");
SQLANY_STATIC_ASSERT(offsetof(SQLVAR, sqlind) == 16, "sqlind at 16");
SQLANY_STATIC_ASSERT(offsetof(SQLVAR, sqlname) == 24, "sqlname at 24");
SQLANY_STATIC_ASSERT(offsetof(SQLDA, sqldabc) == 8, "sqldabc at 8");
SQLANY_STATIC_ASSERT(offsetof(SQLDA, sqln) == 12, "sqln at 12");
SQLANY_STATIC_ASSERT(offsetof(SQLDA, sqld) == 14, "sqld at 14");
SQLANY_STATIC_ASSERT(offsetof(SQLDA, sqlvar) == 16, "sqlvar at 16");
SQLANY_STATIC_ASSERT(sizeof(SQLANY_DATETIME) == 14, "date-time is 14 bytes");

#endif /* SQLANY_SQLCA_H */
