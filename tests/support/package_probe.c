/* A front end's first program against the release package. It takes the address of every
 * function of the package's KelvoLIB.def (package_probe_exports.h, one KELVO_PROBE_EXPORT line
 * each, written from the .def by package_test.sh) through the header's declarations and the
 * import library, so the loader must bind each one by name before the program starts, and it
 * calls a few. Built with mingw against libKelvoLIB.dll.a and with MSVC's conventions against
 * KelvoLIB.lib; the exit code is 0 when all holds, else the number of the check that failed.
 * Without a C runtime (KELVO_PROBE_NO_CRT) it uses kernel32 alone. */
#include "KelvoLIB.h"

typedef void (*AnyFunction)(void);

static int ExportsBound(void) {
  AnyFunction volatile function;
  int bound = 0;
#define KELVO_PROBE_EXPORT(name) \
  function = (AnyFunction)name;  \
  bound += function != 0;
#include "package_probe_exports.h"
#undef KELVO_PROBE_EXPORT
  return bound;
}

static int Probe(void) {
  static const WCHAR kModel[] = L"Probe model";
  CLogItem* records = NULL;
  int count = 0;
  if (ExportsBound() != KELVO_EXPORT_COUNT) return 10;
  /* The firmware is read by the first getter; a model set afterwards stays. */
  if (!GetModelName() || !GetProductName() || !GetType1FamilyName() || !GetType1FamilyNameChar()) return 11;
  SetApUsingModelName(kModel);
  if (lstrcmpW(GetModelName(), kModel) != 0) return 12;
  SetMode(0);
  SetMsgBody(NULL);
  /* No log.xml beside the program: nothing is handed out, and nothing written. */
  EnumerateLogList(&records, &count);
  if (records != NULL || count != 0) return 13;
  return 0;
}

#ifdef KELVO_PROBE_NO_CRT
void __cdecl mainCRTStartup(void) { ExitProcess((UINT)Probe()); }
#else
int main(void) { return Probe(); }
#endif
