// SPDX-License-Identifier: MIT
// The page's forms: the acquisition settings and the card's outputs. Every change is sent to
// the tool as a control message; what the card did comes back as status and write records.

export function fillSettings(settings, maxChannels) {
  const channels = document.getElementById("set-channels");
  channels.max = String(maxChannels);
  // Leave the form alone while someone is editing it.
  if (document.getElementById("settings").contains(document.activeElement)) return;
  channels.value = settings.channels;
  document.getElementById("set-rate").value = settings.rate;
  document.getElementById("set-scans").value = settings.scans;
  document.getElementById("set-raw").checked = settings.raw;
}

export function readSettings() {
  return {
    channels: Number(document.getElementById("set-channels").value),
    rate: Number(document.getElementById("set-rate").value),
    scans: Number(document.getElementById("set-scans").value),
    raw: document.getElementById("set-raw").checked,
  };
}

// Per D/A output, the code last written as the status showed it. The fields take a code only
// when it changes (a write from this page or another), so that one being chosen stays.
const analogShown = [];

export function buildOutputs(hello, send) {
  const analog = document.getElementById("analog-outputs");
  analog.replaceChildren();
  analogShown.length = 0;
  for (let output = 0; output < hello.analog_outputs; output++) {
    const row = document.createElement("div");
    row.className = "analog";
    const label = document.createElement("label");
    label.textContent = `D/A ${output}`;
    label.htmlFor = `da-${output}`;
    const slider = document.createElement("input");
    slider.type = "range";
    slider.id = `da-slider-${output}`;
    slider.min = "0";
    slider.max = "4095";
    slider.value = "2048";
    slider.setAttribute("aria-label", `D/A ${output} code (slider)`);
    const number = document.createElement("input");
    number.type = "number";
    number.id = `da-${output}`;
    number.min = "0";
    number.max = "4095";
    number.value = "2048";
    slider.addEventListener("input", () => (number.value = slider.value));
    number.addEventListener("input", () => (slider.value = number.value));
    const set = document.createElement("button");
    set.type = "button";
    set.textContent = "Set";
    set.id = `da-set-${output}`;
    set.addEventListener("click", () => {
      if (!number.checkValidity() || number.value === "") return number.reportValidity();
      send({ type: "da", output, value: Number(number.value) });
    });
    row.append(label, slider, number, set);
    analog.append(row);
  }
  const digital = document.getElementById("digital-outputs");
  digital.querySelectorAll("label").forEach((l) => l.remove());
  for (let line = 0; line < hello.digital_lines; line++) {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.id = `do-${line}`;
    box.addEventListener("change", () => send({ type: "do", line, level: box.checked }));
    label.append(box, ` ${line}`);
    digital.append(label);
  }
}

export function showOutputs(status) {
  status.analog_out.forEach((code, output) => {
    const number = document.getElementById(`da-${output}`);
    const slider = document.getElementById(`da-slider-${output}`);
    if (!number || code === null || analogShown[output] === code) return;
    if (document.activeElement === number || document.activeElement === slider) return;
    analogShown[output] = code;
    number.value = slider.value = String(code);
  });
  status.digital_out.forEach((level, line) => {
    const box = document.getElementById(`do-${line}`);
    if (box && level !== null && document.activeElement !== box) box.checked = level;
  });
}

export function logWrite(record) {
  const list = document.getElementById("writes");
  const item = document.createElement("li");
  item.textContent = record.ok ? `${record.call}: done` : `${record.call}: failed, ${record.error}`;
  if (!record.ok) item.className = "failed";
  list.prepend(item);
  while (list.children.length > 50) list.lastChild.remove();
}
