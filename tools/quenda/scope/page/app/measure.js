// SPDX-License-Identifier: MIT
// The readouts the tool's frame statistics do not give: a channel's frequency and period, and
// its spectrum, from the frame's detail scans (the window's newest raw codes, a power of two).
// The FFT is the fourier-transform package's real transform (from npm).
import rfft from "/vendor/fourier-transform.js";
import { NO_SAMPLE } from "./frames.js";

// Less than this between the lowest and the highest code is taken for no signal.
const FLAT_CODES = 4;
// The crossing level's hysteresis, as a fraction of the peak-to-peak: noise near the middle
// does not count as more periods.
const HYSTERESIS = 0.1;
// How far one period may stray from their mean for the signal to count as periodic.
const IRREGULAR = 0.1;
// The fewest codes and periods a frequency is claimed from. Noise passes the regularity test
// by chance over a short span (over 32 codes about one time in 400, over 64 never seen in
// 200000 trials), and a single period cannot be tested for regularity at all.
export const FEWEST_CODES = 64;
export const FEWEST_PERIODS = 2;
// A spectrum's floor, so that an empty bin still draws.
const FLOOR_DB = -160;

function hasGap(codes) {
  for (let i = 0; i < codes.length; i++) if (codes[i] === NO_SAMPLE) return true;
  return false;
}

// The frequency from the rising crossings of the middle level (halfway between the lowest
// and highest code), each placed between its two samples by linear interpolation: periods
// counted over the time from the first crossing to the last. null when the codes are too few
// or have a gap (no span across lost scans is measured), no signal, fewer than FEWEST_PERIODS
// periods, or periods too uneven to be one (noise).
export function measureFrequency(codes, rate) {
  if (codes.length < FEWEST_CODES || !(rate > 0) || hasGap(codes)) return null;
  let min = Infinity;
  let max = -Infinity;
  for (const v of codes) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
  if (max - min < FLAT_CODES) return null;
  const middle = (min + max) / 2;
  const below = middle - HYSTERESIS * (max - min);
  let armed = false;
  const times = [];
  for (let i = 0; i < codes.length; i++) {
    const v = codes[i];
    if (armed && v >= middle) {
      const previous = codes[i - 1];
      times.push(i - 1 + (middle - previous) / (v - previous));
      armed = false;
    } else if (v < below) {
      armed = true;
    }
  }
  if (times.length < FEWEST_PERIODS + 1) return null;
  const period = (times[times.length - 1] - times[0]) / (times.length - 1);
  // Periods that differ by more than a tenth from their mean are no steady signal (noise):
  // no frequency is claimed for it.
  for (let k = 1; k < times.length; k++) {
    if (Math.abs(times[k] - times[k - 1] - period) > IRREGULAR * period) return null;
  }
  const frequency = rate / period;
  return { frequency, period: 1 / frequency };
}

// The magnitude spectrum in dB of the full-scale amplitude (halfway across the code range:
// a sine from code 0 to 4095 reads 0 dB), through a Hann window; the mean is taken off first.
// Bins from 0 to half the rate, binHz apart. null when the codes have a gap or are too few.
export function spectrum(codes, rate, fullScaleAmplitude) {
  const n = codes.length;
  if (n < 8 || !(rate > 0) || hasGap(codes)) return null;
  let mean = 0;
  for (const v of codes) mean += v;
  mean /= n;
  const windowed = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const hann = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / n);
    windowed[i] = (codes[i] - mean) * hann;
  }
  // A sine of amplitude A reads A at its bin: rfft scales to the amplitude, and the Hann
  // window's coherent gain of 1/2 is made up.
  const magnitude = rfft(windowed);
  const db = new Array(magnitude.length);
  let peak = 1;
  for (let k = 0; k < magnitude.length; k++) {
    const amplitude = (2 * magnitude[k]) / fullScaleAmplitude;
    db[k] = amplitude > 0 ? Math.max(FLOOR_DB, 20 * Math.log10(amplitude)) : FLOOR_DB;
    if (k > 0 && db[k] > db[peak]) peak = k;
  }
  const binHz = rate / n;
  return { db, binHz, peak: { frequency: peak * binHz, db: db[peak] } };
}
