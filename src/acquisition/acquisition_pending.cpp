// Placeholder: block acquisition lands here next.
#include "acquisition/notification_lifecycle.h"
#include "core/library_state.h"
#include "quenda.h"

namespace quenda {
void end_notification_threads(bool) {}
}  // namespace quenda

extern "C" {
QUENDA_API uint32_t QUENDA_CALL StartIntr(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, uint32_t, uint32_t) { return 0; }
QUENDA_API uint32_t QUENDA_CALL StartSnapshot(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint32_t) { return 0; }
QUENDA_API uint32_t QUENDA_CALL StopIntr(void) { return 0; }
QUENDA_API uint16_t QUENDA_CALL QueryBuf(void) { return 0; }
QUENDA_API uint32_t QUENDA_CALL ADResult(void*) { return 0; }
QUENDA_API uint32_t QUENDA_CALL ADResultRecent(void*) { return 0; }
QUENDA_API uint32_t QUENDA_CALL GetSnapshot(void*, uint32_t, uint32_t*) { return 0; }
QUENDA_API uint32_t QUENDA_CALL RegisterNotify(uint32_t, intptr_t, uint32_t, uintptr_t, intptr_t) { return 0; }
QUENDA_API double QUENDA_CALL ChannelFrq(int32_t, int32_t) { return 0.0; }
}
