// SPDX-License-Identifier: MIT
// Whether the library has a card to talk to, and whether it could read the card's identity
// when it was loaded. Without that identity the library plans rates and builds starts for
// the model of an unreachable card, so a run would sample at another rate than it reports.
#ifndef QUENDA_TOOL_CARD_PRESENCE_H
#define QUENDA_TOOL_CARD_PRESENCE_H

#include <string>

namespace quenda_tool {

enum class CardPresence {
  kReady,           // the device is open and the card's information was read at load
  kAbsent,          // the device could not be opened
  kIdentityUnread,  // the device is open, but the card's information could not be read
};

CardPresence card_presence();

// What to tell the user about a card that is not ready (empty for kReady).
std::string describe_card_presence(CardPresence presence);

// Throws ToolFailure with that text unless the card is ready: for the commands that plan a
// rate or start the card.
void require_ready_card();

}  // namespace quenda_tool

#endif
