// Codes or volts: with a full-scale voltage from the tool, a code c shows as
// (c - zero) / (fullScaleCode - zero) x volts.

export function makeUnits(hello) {
  const volts = hello.full_scale_volts;
  const zero = hello.card.zero_code;
  const span = hello.card.full_scale_code - zero;
  if (!volts || span <= 0) {
    return {
      name: "code",
      toUnit: (c) => c,
      range: [0, 4095],
      rms: (rms) => rms,
      format: (v) => v.toFixed(1),
    };
  }
  const k = volts / span;
  return {
    name: "V",
    toUnit: (c) => (c - zero) * k,
    range: [-zero * k, (4095 - zero) * k],
    // The RMS of the voltages from the mean and RMS of the codes.
    rms: (rms, mean) => k * Math.sqrt(Math.max(0, rms * rms - 2 * zero * mean + zero * zero)),
    format: (v) => v.toFixed(4),
  };
}

export function channelColour(c) {
  return `hsl(${(c * 137.508) % 360}, 70%, 40%)`;
}
