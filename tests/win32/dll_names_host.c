/* SPDX-License-Identifier: MIT */
/* The Windows side of the Python package's loader test (python_loader_test.py): loads the DLL
 * that the package chose with LoadLibraryA, as ctypes does, and looks up every name the
 * package declares with GetProcAddress.
 *   dll_names_host DLL NAME...
 * Prints each name that is missing; exit 0 when all are found, 1 when one is missing, 2 with
 * "LoadLibrary error N" when the DLL does not load (193 for another architecture). */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    printf("LoadLibrary error %lu\n", (unsigned long)GetLastError());
    return 2;
  }
  int missing = 0;
  for (int i = 2; i < argc; ++i) {
    if (GetProcAddress(dll, argv[i]) == NULL) {
      printf("missing %s\n", argv[i]);
      missing = 1;
    }
  }
  FreeLibrary(dll);
  return missing;
}
