// SPDX-License-Identifier: MIT
// The live view: one WebSocket to the tool (the token from the URL on every message), frames
// drawn at most once per screen refresh, and window.quendaScope holding what was drawn, for
// people and tests alike.
import { ENVELOPE, chartData, decodeFrame } from "./frames.js";
import { makeUnits, channelColour } from "./units.js";
import { ChartArea } from "./charts.js";
import { buildOutputs, fillSettings, logWrite, readSettings, showOutputs } from "./controls.js";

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
  lastFrame: null,
  errors: [],
  notices: [],
  writes: [],
};
window.quendaScope = scope;

const charts = new ChartArea($("charts"));
let units = null;
let socket = null;
let pending = null;
let drawScheduled = false;
let runStatistics = [];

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

function showStatistics(frame) {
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
    cells[1].textContent = formatExtreme(s.min);
    cells[2].textContent = formatExtreme(s.max);
    cells[3].textContent = formatStat(units.toUnit(s.mean));
    cells[4].textContent = formatStat(units.span(s.rms));
    cells[5].textContent = Number.isFinite(s.max - s.min) ? units.formatWhole(units.span(s.max - s.min)) : "–";
    const r = runStatistics[c];
    row.title = r
      ? `whole run (${units.name}): min ${formatExtreme(r.min)}, max ${formatExtreme(r.max)}, ` +
        `mean ${formatStat(units.toUnit(r.mean))}, AC RMS ${formatStat(units.span(r.rms))}, ` +
        `peak-to-peak ${units.formatWhole(units.span(r.max - r.min))}`
      : "";
  }
}

function draw() {
  drawScheduled = false;
  const frame = pending;
  pending = null;
  if (!frame || scope.paused || !units) return;
  charts.configure(frame.channels, $("layout").value, $("vertical").value, units);
  const data = chartData(frame, units.toUnit);
  charts.draw(data.x, data.ys, [frame.endTime - frame.window, frame.endTime]);
  showStatistics(frame);
  scope.drawn = data.drawn;
  scope.lastFrame = {
    run: frame.run,
    channels: frame.channels,
    kind: frame.kind === ENVELOPE ? "envelope" : "raw",
    points: frame.points,
    endTime: frame.endTime,
    window: frame.window,
    stats: frame.stats,
  };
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
    sendView();
  }, 150);
});

if (!token) {
  showMessage("This page needs the URL that quenda scope printed, with its token.", true);
} else {
  connect();
}
