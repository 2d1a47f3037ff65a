// SPDX-License-Identifier: MIT
#include "support/card_presence.h"

#include "quenda.h"
#include "support/card_queries.h"
#include "support/error_codes.h"

namespace quenda_tool {
namespace {

// RegisterNotify tests the device before the slot: with slot 4 it refuses with
// ERR_DEVICE_NOT_OPEN when there is no device and with ERR_BAD_SLOT otherwise, and in both
// cases changes nothing and sends nothing to the driver.
constexpr std::uint32_t kSlotOutOfRange = 4;

bool device_open() {
  RegisterNotify(kSlotOutOfRange, 0, 0, 0, 0);
  return GetLastADError() != ERR_DEVICE_NOT_OPEN;
}

}  // namespace

CardPresence card_presence() {
  if (!device_open()) return CardPresence::kAbsent;
  // The profile of a card whose information could not be read has no maximum rate.
  if (read_config_info().max_sample_rate == 0) return CardPresence::kIdentityUnread;
  return CardPresence::kReady;
}

std::string describe_card_presence(CardPresence presence) {
  switch (presence) {
    case CardPresence::kReady:
      return "";
    case CardPresence::kAbsent:
      return "no card: the device \\\\.\\QM3816 could not be opened (no card, or no driver)";
    case CardPresence::kIdentityUnread:
      return "the card's information could not be read when the library was loaded, so its "
             "model and rates are unknown and a run would sample at another rate than planned; "
             "run quenda again (that loads the library again)";
  }
  return "";
}

void require_ready_card() {
  CardPresence presence = card_presence();
  if (presence != CardPresence::kReady) throw ToolFailure(describe_card_presence(presence));
}

}  // namespace quenda_tool
