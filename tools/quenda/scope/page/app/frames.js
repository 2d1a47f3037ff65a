// SPDX-License-Identifier: MIT
// Reads the tool's binary waveform frames (layout in the tool's frame_encoder.h) and turns
// them into the x and y arrays a chart draws.

export const MAGIC = 0x32465351;
export const ENVELOPE = 1;
export const RAW = 2;
export const NO_SAMPLE = 0xffff;
const HEADER_BYTES = 80;
const TRIGGERED = 1;

export function decodeFrame(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < HEADER_BYTES || view.getUint32(0, true) !== MAGIC) {
    throw new Error("not a waveform frame");
  }
  const kind = view.getUint16(4, true);
  const channels = view.getUint16(6, true);
  const points = view.getUint32(8, true);
  const detailScans = view.getUint32(64, true);
  const frame = {
    kind,
    channels,
    points,
    run: view.getUint32(12, true),
    sequence: view.getUint32(16, true),
    triggered: (view.getUint32(20, true) & TRIGGERED) !== 0,
    firstTime: view.getFloat64(24, true),
    step: view.getFloat64(32, true),
    endTime: view.getFloat64(40, true),
    window: view.getFloat64(48, true),
    triggerTime: view.getFloat64(56, true),
    detailScans,
    rate: view.getFloat64(72, true),
    stats: [],
    low: [],
    high: [],
    detail: [],
  };
  for (let c = 0; c < channels; c++) {
    const at = HEADER_BYTES + c * 32;
    frame.stats.push({
      min: view.getFloat64(at, true),
      max: view.getFloat64(at + 8, true),
      mean: view.getFloat64(at + 16, true),
      rms: view.getFloat64(at + 24, true),
    });
  }
  const perChannel = kind === ENVELOPE ? 2 * points : points;
  const wordsAt = HEADER_BYTES + channels * 32;
  const detailAt = wordsAt + channels * perChannel * 2;
  if (buffer.byteLength !== detailAt + channels * detailScans * 2) {
    throw new Error("waveform frame of the wrong size");
  }
  for (let c = 0; c < channels; c++) {
    const words = new Uint16Array(buffer, wordsAt + c * perChannel * 2, perChannel);
    frame.low.push(words.subarray(0, points));
    frame.high.push(kind === ENVELOPE ? words.subarray(points) : words.subarray(0, points));
    frame.detail.push(new Uint16Array(buffer, detailAt + c * detailScans * 2, detailScans));
  }
  return frame;
}

// The time axis's origin: the trigger's sample on a triggered frame, else the run's start.
export function timeOrigin(frame) {
  return frame.triggered ? frame.triggerTime : 0;
}

// x: seconds from the time origin; an envelope becomes a zig-zag through each column's
// minimum and maximum at the column's time, which draws as a filled band. A point without
// samples is null (a gap). toUnit maps a code to what is shown. atOrigin: per channel the
// lowest and highest code of the point at the origin (a triggered frame's trigger), or null.
export function chartData(frame, toUnit) {
  const doubled = frame.kind === ENVELOPE;
  const n = doubled ? 2 * frame.points : frame.points;
  const origin = timeOrigin(frame);
  const x = new Array(n);
  let originPoint = -1;
  for (let i = 0; i < frame.points; i++) {
    const t = frame.firstTime + i * frame.step - origin;
    if (frame.triggered && Math.abs(t) < frame.step / 2) originPoint = i;
    if (doubled) {
      x[2 * i] = t;
      x[2 * i + 1] = t;
    } else {
      x[i] = t;
    }
  }
  const ys = [];
  const drawn = [];
  const atOrigin = [];
  for (let c = 0; c < frame.channels; c++) {
    const low = frame.low[c];
    const high = frame.high[c];
    const y = new Array(n);
    let min = Infinity;
    let max = -Infinity;
    for (let i = 0; i < frame.points; i++) {
      const a = low[i];
      const b = high[i];
      const present = a !== NO_SAMPLE;
      if (present) {
        if (a < min) min = a;
        if (b > max) max = b;
      }
      if (doubled) {
        y[2 * i] = present ? toUnit(a) : null;
        y[2 * i + 1] = present ? toUnit(b) : null;
      } else {
        y[i] = present ? toUnit(a) : null;
      }
    }
    ys.push(y);
    drawn.push(min <= max ? { min, max } : null);
    const onOrigin = originPoint >= 0 && low[originPoint] !== NO_SAMPLE;
    atOrigin.push(onOrigin ? { low: low[originPoint], high: high[originPoint] } : null);
  }
  const xRange = [frame.endTime - frame.window - origin, frame.endTime - origin];
  return { x, ys, drawn, atOrigin, xRange };
}
