// SPDX-License-Identifier: MIT
// The DLL with the simulated card in process (sim\QUENDA.dll): a restart that the card
// refuses while an acquisition runs leaves that acquisition's geometry in place, so a block
// read into the buffer that the accepted start's result sized stays inside it.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "harness.h"
#include "quenda_api.h"

namespace {

constexpr DWORD kGenerousMs = 20000;  // a bound against a hang, not a speed figure
constexpr std::uint8_t kUntouched = 0xEE;

void read_after_a_refused_larger_restart() {
  QuendaApi q = load_quenda(simcard_dll().c_str());
  if (!EXPECT_INT(q.resolved, 34)) return;
  EXPECT_INT(q.Initial(1, 0, 0, 0), 1);
  const std::uint32_t block_bytes = q.StartIntr(1, 40, 0, 10, 1000, 0, 1);
  EXPECT_INT(block_bytes, 802);
  // 129 x 65535 scans is a block of more than 16 MiB, which the card refuses.
  const std::uint32_t refused_bytes = 2u * 65535 * 129 + 2;
  EXPECT_INT(q.StartIntr(1, 65535, 0, 129, 1000, 0, 0), 0);
  EXPECT_INT(q.GetLastADError(), 4103);

  const DWORD begun = GetTickCount();
  while (q.QueryBuf() == 0 && GetTickCount() - begun < kGenerousMs) Sleep(1);
  if (EXPECT(q.QueryBuf() > 0)) {
    // Far larger than the application's 802 bytes: a read past them shows as changed bytes.
    std::vector<std::uint8_t> buffer(refused_bytes, kUntouched);
    EXPECT_INT(q.ADResult(buffer.data()), 1);
    std::size_t changed_past = 0;
    for (std::size_t at = block_bytes; at < buffer.size(); ++at) {
      changed_past += buffer[at] != kUntouched;
    }
    EXPECT_INT(changed_past, 0);
  }
  EXPECT_INT(q.StopIntr(), 1);
  EXPECT(FreeLibrary(q.module) != 0);
}

}  // namespace

int main() {
  _putenv("QM3816_SIM=pace=fast:10");
  read_after_a_refused_larger_restart();
  return quenda_report("restart_refused");
}
