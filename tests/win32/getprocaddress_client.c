/* A client that loads QUENDA.dll with LoadLibraryA and finds every function by its decorated
   name with GetProcAddress ("_StartIntr@28"), as Delphi, Visual Basic and LabVIEW programs
   do, then does a block acquisition through those pointers with its window receiving the
   messages. It runs beside the simulated-card QUENDA.dll. */
#include <string.h>

#include "block_acquisition.h"
#include "exported_functions.h"

#define QUENDA_DECORATED_NAME(name, bytes) "_" #name "@" #bytes,
#define QUENDA_PLAIN_NAME(name, bytes) #name,
static const char* const decorated_names[] = {QUENDA_EXPORTED_FUNCTIONS(QUENDA_DECORATED_NAME)};
static const char* const plain_names[] = {QUENDA_EXPORTED_FUNCTIONS(QUENDA_PLAIN_NAME)};

#define FIND(field, decorated)                                       \
  do {                                                               \
    FARPROC found = GetProcAddress(module, decorated);               \
    EXPECT(found != NULL);                                           \
    memcpy(&q.field, &found, sizeof found); /* a function pointer */ \
  } while (0)

int main(void) {
  struct QuendaCalls q;
  size_t i;
  int found = 0, plain_found = 0;
  HMODULE module = LoadLibraryA("QUENDA.dll");
  if (!EXPECT(module != NULL)) return quenda_report("getprocaddress_client");

  for (i = 0; i < sizeof decorated_names / sizeof *decorated_names; ++i) {
    if (GetProcAddress(module, decorated_names[i]) != NULL) {
      ++found;
    } else {
      printf("no export %s\n", decorated_names[i]);
    }
    if (GetProcAddress(module, plain_names[i]) != NULL) ++plain_found;
  }
  EXPECT_INT(found, 34);
  EXPECT_INT(plain_found, 0);

  FIND(GetLastADError, "_GetLastADError@0");
  FIND(Initial, "_Initial@16");
  FIND(RegisterNotify, "_RegisterNotify@20");
  FIND(StartIntr, "_StartIntr@28");
  FIND(QueryBuf, "_QueryBuf@0");
  FIND(ADResult, "_ADResult@4");
  FIND(StopIntr, "_StopIntr@0");
  if (q.GetLastADError && q.Initial && q.RegisterNotify && q.StartIntr && q.QueryBuf &&
      q.ADResult && q.StopIntr) {
    block_acquisition(&q);
  }
  EXPECT(FreeLibrary(module) != 0);
  return quenda_report("getprocaddress_client");
}
