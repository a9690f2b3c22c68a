/* The library the loading tests load. gw_test_calls counts its own calls
 * from 1, so a test can tell a library loaded afresh from one still loaded.
 * Built with UNRESOLVED it also needs a symbol that nothing defines, which
 * binding every symbol at load time must refuse. */
int gw_test_calls(void) {
  static int calls;
  return ++calls;
}

#ifdef UNRESOLVED
extern int gw_test_symbol_nobody_defines(void);
int gw_test_unresolved(void) { return gw_test_symbol_nobody_defines(); }
#endif
