// SPDX-License-Identifier: MIT
// The page's frequency readout (app/measure.js) on crafted detail codes, in Node: a steady
// sine reads its frequency; noise, a gap, a span too short or a single period read nothing.
// Usage: node measure_test.mjs PAGE_BUILD_FOLDER (where npm installed the page's packages).
import assert from "node:assert/strict";
import { register } from "node:module";
import path from "node:path";

const pageBuild = process.argv[2];
register("./page_vendor_hooks.mjs", import.meta.url, {
  data: {
    vendor: {
      "/vendor/fourier-transform.js": path.join(pageBuild, "node_modules/fourier-transform/index.js"),
    },
  },
});
const { measureFrequency, FEWEST_CODES } = await import("../page/app/measure.js");
const { NO_SAMPLE } = await import("../page/app/frames.js");

const RATE = 5000;

function sine(frequency, count, amplitude = 1500) {
  return Uint16Array.from({ length: count }, (_, i) =>
    Math.round(2048 + amplitude * Math.sin((2 * Math.PI * frequency * i) / RATE)));
}

// The same noise every run (a small linear congruential generator), uniform in 2048 +- 300 as
// the simulated card's noise channel.
function noise(count, seed) {
  let state = seed >>> 0;
  return Uint16Array.from({ length: count }, () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return 1748 + (state % 601);
  });
}

// A steady sine reads its frequency within 0.1 %, its period the inverse.
for (const [frequency, count] of [[50, 4096], [123.4, 4096], [1102, 64], [50, 320]]) {
  const reading = measureFrequency(sine(frequency, count), RATE);
  assert.ok(reading, `a ${frequency} Hz sine over ${count} codes should read a frequency`);
  assert.ok(Math.abs(reading.frequency / frequency - 1) < 0.001, `${frequency} Hz read ${reading.frequency}`);
  assert.ok(Math.abs(reading.period * frequency - 1) < 0.001);
}

// Noise never reads a frequency over the spans a frame carries, nor over the short spans
// where it used to pass the regularity test by chance (8 to 32 codes).
for (const count of [8, 12, 16, 24, 32, FEWEST_CODES - 1, FEWEST_CODES, 128, 4096]) {
  for (let seed = 1; seed <= 2000; seed++) {
    assert.equal(measureFrequency(noise(count, seed), RATE), null,
                 `noise over ${count} codes (seed ${seed}) read a frequency`);
  }
}

// Too short a span: one code fewer than the fewest reads nothing, even of a clean sine.
assert.equal(measureFrequency(sine(1102, FEWEST_CODES - 1), RATE), null);
assert.ok(measureFrequency(sine(1102, FEWEST_CODES), RATE));

// A single period (two rising crossings) cannot be checked for regularity: nothing. Two
// periods can.
assert.equal(measureFrequency(sine(50, 256), RATE), null, "one period of 50 Hz in 256 codes");
assert.ok(measureFrequency(sine(50, 320), RATE), "two periods of 50 Hz in 320 codes");

// Lost scans anywhere in the span (first, middle, last code) read nothing.
for (const at of [0, 2048, 4095]) {
  const codes = sine(50, 4096);
  codes[at] = NO_SAMPLE;
  assert.equal(measureFrequency(codes, RATE), null, `a gap at code ${at}`);
}

// A flat signal, and no rate, read nothing.
assert.equal(measureFrequency(new Uint16Array(4096).fill(1000), RATE), null);
assert.equal(measureFrequency(sine(50, 4096), 0), null);
console.log("measure: all cases pass");
