/* The transport mark of a library build (include/quenda/provenance.hpp tells how the front
   ends read it), for the test builds marked as another build would be: an ELF note named
   "QUENDA", type 1, whose descriptor names the build's default transport and all it has. */
#include <stdint.h>

#define MARK "default=" QUENDA_MARK_DEFAULT ";transports=" QUENDA_MARK_TRANSPORTS

struct mark_note {
  uint32_t name_size, desc_size, type;
  char name[8];
  char desc[(sizeof(MARK) + 3) / 4 * 4];
};

__attribute__((section(".note.quenda"), aligned(4), used)) static const struct mark_note
    quenda_mark = {7, sizeof(MARK), 1, "QUENDA", MARK};
