// SPDX-License-Identifier: MIT
// The trigger's form. The tool searches for the trigger (the rule of `quenda acquire
// --trigger`, in its shared code) and sends frames placed on it; the page only says what it
// wants, as the same text the command line takes: CHANNEL:SLOPE:LEVEL:HYSTERESIS.
const $ = (id) => document.getElementById(id);

export function readTrigger() {
  const channel = Number($("trigger-channel").value);
  const level = Number($("trigger-level").value);
  const hysteresis = Number($("trigger-hysteresis").value);
  const slope = $("trigger-slope").value;
  return {
    mode: $("trigger-mode").value,
    channel,
    level,
    condition: `ch${channel}:${slope}:${level}:${hysteresis}`,
  };
}

const STATES = {
  off: "trigger off: free running",
  waiting: "waiting for a trigger",
  triggered: "triggered",
  free: "auto: no trigger, free running",
  stopped: "single: stopped (Arm for another)",
};

// channels: the run's; a trigger on a channel it does not scan waits for ever, so say so.
export function showTriggerState(trigger, channels) {
  if (!trigger) return;
  const shown = $("trigger-state");
  const channel = Number($("trigger-channel").value);
  const unscanned = trigger.mode !== "off" && channel >= channels;
  shown.textContent = unscanned
    ? `ch${channel} is not in this run (ch0 to ch${channels - 1}): ${STATES[trigger.state]}`
    : STATES[trigger.state] || trigger.state;
  shown.dataset.state = trigger.state;
}
