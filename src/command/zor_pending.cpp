// Placeholder: the direct command functions land here next.
#include "core/library_state.h"
#include "quenda.h"

#define QUENDA_PENDING return (quenda::set_error(ERR_DEVICE_NOT_OPEN), 0u)
extern "C" {
QUENDA_API uint32_t QUENDA_CALL Zor_Init(uint32_t, uint32_t, uint32_t) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_DI(uint32_t, uint16_t*) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_DO(uint32_t, uint32_t) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_SetPGA(uint32_t) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_SetChn(uint32_t) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_StartAD(void) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_ADR1(uint16_t*) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_ADResult(uint32_t, uint16_t*) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_DA(uint32_t, uint32_t) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_CounterOut(uint32_t, uint32_t, uint32_t, uint32_t) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_USB_Inportb(uint32_t, uint32_t, uint16_t*) { QUENDA_PENDING; }
QUENDA_API uint32_t QUENDA_CALL Zor_USB_Outportb(uint32_t, uint32_t, const uint16_t*) { QUENDA_PENDING; }
}
