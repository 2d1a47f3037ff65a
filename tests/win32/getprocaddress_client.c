// SPDX-License-Identifier: MIT
/* A client that loads QUENDA.dll with LoadLibraryA and finds every function by its exported
   name with GetProcAddress ("_StartIntr@28" on 32-bit, "StartIntr" on 64-bit Windows), as
   Delphi, Visual Basic and LabVIEW programs do, then does a block acquisition through those pointers with its window receiving the
   messages. It runs beside the simulated-card QUENDA.dll. */
#include <string.h>

#include "block_acquisition.h"
#include "exported_functions.h"

#define QUENDA_LISTED_NAME(name, bytes) QUENDA_EXPORT_NAME(name, bytes),
#define QUENDA_LISTED_OTHER_NAME(name, bytes) QUENDA_OTHER_EXPORT_NAME(name, bytes),
static const char* const export_names[] = {QUENDA_EXPORTED_FUNCTIONS(QUENDA_LISTED_NAME)};
static const char* const other_names[] = {QUENDA_EXPORTED_FUNCTIONS(QUENDA_LISTED_OTHER_NAME)};

#define FIND(field, bytes)                                                \
  do {                                                                    \
    FARPROC found = GetProcAddress(module, QUENDA_EXPORT_NAME(field, bytes)); \
    EXPECT(found != NULL);                                                \
    memcpy(&q.field, &found, sizeof found); /* a function pointer */      \
  } while (0)

int main(void) {
  struct QuendaCalls q;
  size_t i;
  int found = 0, other_found = 0;
  HMODULE module = LoadLibraryA("QUENDA.dll");
  if (!EXPECT(module != NULL)) return quenda_report("getprocaddress_client");

  for (i = 0; i < sizeof export_names / sizeof *export_names; ++i) {
    if (GetProcAddress(module, export_names[i]) != NULL) {
      ++found;
    } else {
      printf("no export %s\n", export_names[i]);
    }
    if (GetProcAddress(module, other_names[i]) != NULL) ++other_found;
  }
  EXPECT_INT(found, 34);
  EXPECT_INT(other_found, 0);

  FIND(GetLastADError, 0);
  FIND(Initial, 16);
  FIND(RegisterNotify, 20);
  FIND(StartIntr, 28);
  FIND(QueryBuf, 0);
  FIND(ADResult, 4);
  FIND(StopIntr, 0);
  if (q.GetLastADError && q.Initial && q.RegisterNotify && q.StartIntr && q.QueryBuf &&
      q.ADResult && q.StopIntr) {
    block_acquisition(&q);
  }
  EXPECT(FreeLibrary(module) != 0);
  return quenda_report("getprocaddress_client");
}
