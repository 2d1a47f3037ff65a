// SPDX-License-Identifier: MIT
// The part of the notification machinery that the unload drives.
#pragma once

namespace quenda {

// Makes sure that no notification thread waits on ReadyEvent any more and that every one has
// ended (or, at process exit, that none will run again). Called by the unload after
// StopIntr and before ReadyEvent is closed.
void end_notification_threads(bool process_exit);

}  // namespace quenda
