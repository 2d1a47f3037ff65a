// SPDX-License-Identifier: MIT
// The live view: one WebSocket to the tool (the token from the URL on every message), frames
// drawn at most once per screen refresh, and window.quendaScope holding what was drawn, for
// people and tests alike.
import { ENVELOPE, chartData, decodeFrame } from "./frames.js";
import { makeUnits, channelColour, setPalette } from "./units.js";
import { ChartArea, SpectrumChart } from "./charts.js";
import { buildOutputs, fillSettings, logWrite, readSettings, showOutputs } from "./controls.js";
import { measureFrequency, spectrum } from "./measure.js";
import { readTrigger, showTriggerState } from "./trigger.js";

const token = new URLSearchParams(location.search).get("token") || "";
const $ = (id) => document.getElementById(id);

const scope = {
  connection: "connecting",
  hello: null,
  status: null,
  framesReceived: 0,
  framesDrawn: 0,
  paused: false,
  // Per channel, the lowest and highest code in the last frame drawn (null: no sample).
  drawn: [],
  // Per channel, the codes drawn at the trigger's point ({low, high}; null off a trigger).
  atTrigger: [],
  marker: null, // the trigger's marker drawn: {channel, level}
  // Per channel: {frequency, period} or null; the spectrum's bin width and peak.
  readouts: [],
  spectra: [],
  lastFrame: null,
  // The frames drawn, newest last (a few), for comparing one with the next.
  history: [],
  errors: [],
  notices: [],
  writes: [],
};
window.quendaScope = scope;

const charts = new ChartArea($("charts"));
const spectrumChart = new SpectrumChart($("spectrum"));
const FRAMES_KEPT = 8;
let units = null;
let socket = null;
let pending = null;
let drawScheduled = false;
let runStatistics = [];
let lastData = null;
let lastFrameShown = null;

function send(message) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  socket.send(JSON.stringify({ ...message, token }));
}

function windowSeconds() {
  const choice = $("window").value;
  if (choice === "block") return scope.status ? Math.max(scope.status.block_seconds, 1e-4) : 0.1;
  return Number(choice);
}

function sendView() {
  send({ type: "view", width: charts.plotWidth(), window: windowSeconds(), paused: scope.paused });
}

function showMessage(text, isError) {
  const box = $("message");
  box.textContent = text;
  box.className = isError ? "message error" : "message";
  box.hidden = false;
}

function onHello(hello) {
  scope.hello = hello;
  units = makeUnits(hello);
  setPalette(hello.channel_colours);
  charts.key = "";
  $("trigger-unit").textContent = units.name;
  // The level's first value in the page's unit: the middle of the input range.
  if (units.name === "V") {
    $("trigger-level").value = "0";
    $("trigger-hysteresis").value = "0.05";
  }
  $("trigger-channel").max = String(Math.max(0, hello.card.scan_channels - 1));
  $("card-name").textContent = `${hello.card.name}: ${hello.card.source}`;
  $("statistics-unit").textContent = `(${units.name})`;
  buildOutputs(hello, send);
}

function onStatus(status) {
  const previous = scope.status;
  scope.status = status;
  fillSettings(status.settings, scope.hello ? scope.hello.card.scan_channels : 32);
  const f = (v) => (v > 0 ? `${Number(v.toPrecision(7))} Hz` : "n/a");
  $("rates").textContent =
    `per channel: planned ${f(status.planned_rate)} (ChannelFrq), measured ${f(status.measured_rate)}` +
    (status.latency_p50_ms >= 0 ? ` · frame delay ${status.latency_p50_ms.toFixed(1)} ms` : "");
  // After a stall too long for the blocks' 16-bit count, the count lost is only a least one.
  const lost = status.lost_exact === false ? `at least ${status.blocks_lost}` : `${status.blocks_lost}`;
  $("blocks").textContent = `run ${status.run}: blocks read ${status.blocks_read}, lost ${lost}`;
  const warning = $("lost-warning");
  warning.hidden = status.blocks_lost === 0;
  if (status.blocks_lost > 0) {
    warning.textContent = `${lost} block(s) lost in this run: the reader fell behind the card.`;
  }
  for (const option of $("window").options) {
    if (option.value !== "block") option.disabled = Number(option.value) > status.held_seconds + 1e-9;
  }
  runStatistics = status.run_statistics;
  showOutputs(status);
  showTriggerState(status.trigger, status.settings.channels);
  const blockChanged = !previous || previous.block_seconds !== status.block_seconds;
  const runChanged = !previous || previous.run !== status.run;
  if (runChanged || (blockChanged && $("window").value === "block")) sendView();
}

function onText(message) {
  switch (message.type) {
    case "hello":
      return onHello(message);
    case "status":
      return onStatus(message);
    case "write":
      scope.writes.push(message);
      return logWrite(message);
    case "notice":
      scope.notices.push(message.message);
      return showMessage(message.message, false);
    case "error":
      scope.errors.push(message.message);
      return showMessage(message.message, true);
  }
}

function onFrame(buffer) {
  let frame;
  try {
    frame = decodeFrame(buffer);
  } catch (e) {
    scope.errors.push(String(e));
    return;
  }
  scope.framesReceived++;
  pending = frame;
  if (!drawScheduled) {
    drawScheduled = true;
    requestAnimationFrame(draw);
  }
}

function formatStat(v) {
  return Number.isFinite(v) ? units.format(v) : "–";
}

// A code's value (a minimum, a maximum): a whole number when the unit is the code.
function formatExtreme(code) {
  return Number.isFinite(code) ? units.formatWhole(units.toUnit(code)) : "–";
}

function formatFrequency(r) {
  if (!r) return "–";
  const f = r.frequency;
  return f >= 1000 ? `${(f / 1000).toPrecision(6)} kHz` : `${f.toPrecision(6)} Hz`;
}

function formatPeriod(r) {
  if (!r) return "–";
  const p = r.period;
  if (p < 1e-3) return `${(p * 1e6).toPrecision(5)} µs`;
  if (p < 1) return `${(p * 1e3).toPrecision(5)} ms`;
  return `${p.toPrecision(5)} s`;
}

// The value drawn at a cursor's time: a sample's, or a column's lowest…highest.
function valueAt(data, c, time) {
  if (time === null || !data.x.length) return "–";
  let best = 0;
  for (let i = 1; i < data.x.length; i++) {
    if (Math.abs(data.x[i] - time) < Math.abs(data.x[best] - time)) best = i;
  }
  const y = data.ys[c];
  if (!y || y[best] === null || y[best] === undefined) return "–";
  if (data.envelope) {
    const first = best - (best % 2);
    return `${units.formatWhole(y[first])}…${units.formatWhole(y[first + 1])}`;
  }
  return units.formatWhole(y[best]);
}

function showStatistics(frame, data) {
  const body = $("statistics").querySelector("tbody");
  while (body.children.length > frame.channels) body.lastChild.remove();
  for (let c = 0; c < frame.channels; c++) {
    let row = body.children[c];
    if (!row) {
      row = document.createElement("tr");
      for (let i = 0; i < 6; i++) row.append(document.createElement(i === 0 ? "th" : "td"));
      row.firstChild.scope = "row";
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      row.firstChild.append(swatch, document.createTextNode(""));
      body.append(row);
    }
    row.firstChild.firstChild.style.background = channelColour(c);
    row.firstChild.lastChild.textContent = `ch${c}`;
    const s = frame.stats[c];
    const cells = row.children;
    cells[1].textContent = formatFrequency(scope.readouts[c]);
    cells[2].textContent = formatPeriod(scope.readouts[c]);
    cells[3].textContent = Number.isFinite(s.max - s.min) ? units.formatWhole(units.span(s.max - s.min)) : "–";
    cells[4].textContent = formatStat(units.toUnit(s.mean));
    cells[5].textContent = formatStat(units.span(s.rms));
    const r = runStatistics[c];
    row.title =
      `window (${units.name}): min ${formatExtreme(s.min)}, max ${formatExtreme(s.max)}` +
      (r
        ? `; whole run: min ${formatExtreme(r.min)}, max ${formatExtreme(r.max)}, ` +
          `mean ${formatStat(units.toUnit(r.mean))}, AC RMS ${formatStat(units.span(r.rms))}, ` +
          `peak-to-peak ${units.formatWhole(units.span(r.max - r.min))}`
        : "");
  }
  const [a, b] = charts.cursors;
  showCursorValues(frame, data);
  $("cursor-delta").textContent =
    a !== null && b !== null && a !== b
      ? `Δt: ${formatPeriod({ period: Math.abs(b - a) })} (1/Δt ${formatFrequency({ frequency: 1 / Math.abs(b - a) })})`
      : "Δt: –";
  if (frame.detailScans > 0) $("detail-scans").textContent = String(frame.detailScans);
}

// Per channel the values drawn at cursors A and B; no rows while neither is placed.
function showCursorValues(frame, data) {
  const body = $("cursor-values").querySelector("tbody");
  const [a, b] = charts.cursors;
  const rows = a === null && b === null ? 0 : frame.channels;
  while (body.children.length > rows) body.lastChild.remove();
  for (let c = 0; c < rows; c++) {
    let row = body.children[c];
    if (!row) {
      row = document.createElement("tr");
      row.append(document.createElement("th"), document.createElement("td"), document.createElement("td"));
      body.append(row);
    }
    row.children[0].textContent = `ch${c}`;
    row.children[0].style.color = channelColour(c);
    row.children[1].textContent = valueAt(data, c, a);
    row.children[2].textContent = valueAt(data, c, b);
  }
}

// Frequency, period and spectrum per channel, from the frame's detail scans; a frame without
// them (the tool sends them a few times a second) leaves the last ones, of the same run.
let measuredRun = -1;
function measure(frame) {
  if (frame.detailScans === 0) {
    if (frame.run !== measuredRun) scope.readouts = scope.spectra = [];
    return false;
  }
  measuredRun = frame.run;
  const fullScale = (4095 - 0) / 2;
  scope.readouts = frame.detail.map((codes) => measureFrequency(codes, frame.rate));
  const wanted = $("show-spectrum").checked;
  scope.spectra = wanted ? frame.detail.map((codes) => spectrum(codes, frame.rate, fullScale)) : [];
  return true;
}

function draw() {
  drawScheduled = false;
  const frame = pending;
  pending = null;
  if (!frame || scope.paused || !units) return;
  const timeLabel = frame.triggered
    ? "time from the trigger (s)"
    : "time from the start of the run (s)";
  if (frame.triggered !== scope.lastTriggered) charts.cursors = [null, null];
  scope.lastTriggered = frame.triggered;
  charts.configure(frame.channels, $("layout").value, $("vertical").value, units, timeLabel);
  const data = chartData(frame, units.toUnit);
  data.envelope = frame.kind === ENVELOPE;
  const trigger = readTrigger();
  charts.marker = frame.triggered ? { channel: trigger.channel, level: trigger.level } : null;
  charts.draw(data.x, data.ys, data.xRange);
  const measured = measure(frame);
  $("spectrum").hidden = !$("show-spectrum").checked;
  if (measured && !$("spectrum").hidden) spectrumChart.draw(scope.spectra, frame.channels);
  showStatistics(frame, data);
  lastData = data;
  lastFrameShown = frame;
  scope.drawn = data.drawn;
  scope.atTrigger = data.atOrigin;
  scope.marker = charts.marker;
  scope.strokes = charts.strokes();
  scope.lastFrame = {
    run: frame.run,
    channels: frame.channels,
    kind: frame.kind === ENVELOPE ? "envelope" : "raw",
    points: frame.points,
    endTime: frame.endTime,
    window: frame.window,
    stats: frame.stats,
    triggered: frame.triggered,
    triggerTime: frame.triggerTime,
    sequence: frame.sequence,
    rate: frame.rate,
    detailScans: frame.detailScans,
  };
  scope.history.push({ ...scope.lastFrame, atTrigger: data.atOrigin, x: data.x, ys: data.ys });
  if (scope.history.length > FRAMES_KEPT) scope.history.shift();
  scope.framesDrawn++;
}

function setPaused(paused) {
  scope.paused = paused;
  $("pause").setAttribute("aria-pressed", String(paused));
  $("pause").textContent = paused ? "Resume" : "Pause";
  sendView();
}

function connect() {
  socket = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(token)}`);
  socket.binaryType = "arraybuffer";
  socket.addEventListener("open", () => {
    scope.connection = "open";
    $("connection").textContent = "connected: the card is running";
    sendView();
  });
  socket.addEventListener("message", (event) => {
    if (typeof event.data === "string") return onText(JSON.parse(event.data));
    onFrame(event.data);
  });
  socket.addEventListener("close", (event) => {
    scope.connection = "closed";
    $("connection").textContent =
      `disconnected${event.reason ? ": " + event.reason : ""} (reload the page to connect again)`;
  });
}

$("window").addEventListener("change", sendView);
function sendTrigger() {
  const t = readTrigger();
  $("message").hidden = true; // an earlier refusal is stale now
  send({ type: "trigger", mode: t.mode, condition: t.condition });
}
$("trigger").addEventListener("change", () => {
  if ($("trigger").checkValidity()) sendTrigger();
});
$("trigger").addEventListener("submit", (event) => {
  event.preventDefault();
  if ($("trigger").reportValidity()) sendTrigger();
});
// A click on the chart places cursor A, the next one B, and so on.
let nextCursor = 0;
charts.onPick = (time) => {
  $(nextCursor === 0 ? "cursor-a" : "cursor-b").value = String(Number(time.toPrecision(6)));
  nextCursor = 1 - nextCursor;
  readCursors();
};
function readCursors() {
  const read = (id) => ($(id).value === "" ? null : Number($(id).value));
  charts.cursors = [read("cursor-a"), read("cursor-b")];
  for (const chart of charts.charts) chart.redraw(false, false);
  if (lastData && lastFrameShown) showStatistics(lastFrameShown, lastData);
}
$("cursor-a").addEventListener("input", readCursors);
$("cursor-b").addEventListener("input", readCursors);
$("show-spectrum").addEventListener("change", () => {
  $("spectrum").hidden = !$("show-spectrum").checked;
  charts.resize();
  spectrumChart.resize();
});
$("layout").addEventListener("change", () => requestAnimationFrame(sendView));
$("vertical").addEventListener("change", () => (charts.key = ""));
$("pause").addEventListener("click", () => setPaused(!scope.paused));
$("settings").addEventListener("submit", (event) => {
  event.preventDefault();
  if (!$("settings").reportValidity()) return;
  send({ type: "settings", ...readSettings() });
  showMessage("restarting the acquisition…", false);
});
document.addEventListener("keydown", (event) => {
  const typing = ["INPUT", "SELECT", "TEXTAREA", "BUTTON"].includes(event.target.tagName);
  if (!typing && (event.key === "p" || event.key === "P")) setPaused(!scope.paused);
});
let resizeTimer = 0;
window.addEventListener("resize", () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    charts.resize();
    spectrumChart.resize();
    sendView();
  }, 150);
});

if (!token) {
  showMessage("This page needs the URL that quenda scope printed, with its token.", true);
} else {
  connect();
}
