// Placeholder: the port functions land here next.
#include "core/library_state.h"
#include "quenda.h"

extern "C" {
QUENDA_API uint16_t QUENDA_CALL inportb(uint32_t) { return 0; }
QUENDA_API uint16_t QUENDA_CALL inport(uint32_t) { return 0; }
QUENDA_API uint32_t QUENDA_CALL inportdw(uint32_t) { return 0; }
QUENDA_API void QUENDA_CALL outportb(uint32_t, uint32_t) {}
QUENDA_API void QUENDA_CALL outport(uint32_t, uint32_t) {}
QUENDA_API void QUENDA_CALL outportdw(uint32_t, uint32_t) {}
}
