// SPDX-License-Identifier: MIT
// Codes or volts: with a full-scale voltage from the tool (the scope runs at gain x1), a code c
// shows as (c - zero) / (fullScaleCode - zero) x volts. The RMS is about the mean (AC RMS), so
// it scales like a difference of codes. Codes are whole numbers; their mean and RMS are not.

export function makeUnits(hello) {
  const volts = hello.full_scale_volts;
  const zero = hello.card.zero_code;
  const span = hello.card.full_scale_code - zero;
  if (!volts || span <= 0) {
    return {
      name: "code",
      toUnit: (c) => c,
      span: (d) => d,
      range: [0, 4095],
      format: (v) => v.toFixed(1),
      formatWhole: (v) => v.toFixed(0),
    };
  }
  const k = volts / span;
  return {
    name: "V",
    toUnit: (c) => (c - zero) * k,
    span: (d) => d * k,
    range: [-zero * k, (4095 - zero) * k],
    format: (v) => v.toFixed(4),
    formatWhole: (v) => v.toFixed(4),
  };
}

// The channels' colours, from the tool's greeting: the same as its PNG plot's.
let palette = ["#1f77b4"];

export function setPalette(colours) {
  if (Array.isArray(colours) && colours.length > 0) palette = colours;
}

export function channelColour(c) {
  return palette[c % palette.length];
}
