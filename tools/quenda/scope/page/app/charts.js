// SPDX-License-Identifier: MIT
// The waveform charts, drawn by uPlot: all channels overlaid in one chart, or one panel per
// channel on a shared time axis with a shared cursor. They take the height their box has.
// Drawn over them: the trigger's point (a dashed line at its time, a mark at its level on its
// channel) and the two time cursors A and B.
import { channelColour } from "./units.js";

const PANEL_MIN = 90;
const TIME_AXIS = 50;
const MARKER = "#d0021b";
const CURSOR = ["#222", "#777"];

export class ChartArea {
  constructor(container) {
    this.container = container;
    this.charts = [];
    this.key = "";
    this.xRange = [0, 1];
    this.units = null;
    this.vertical = "full";
    this.marker = null; // {channel, level} at time 0, on a triggered frame
    this.cursors = [null, null]; // times of A and B on the time axis shown
    this.onPick = null; // (time) => {} when the chart is clicked
  }

  // Rebuilds the charts when the channels, layout, scale, units or height change.
  configure(channels, layout, vertical, units, timeLabel) {
    const height = this.height();
    const key = `${channels}/${layout}/${vertical}/${units.name}/${height}/${timeLabel}`;
    if (key === this.key) return;
    this.key = key;
    this.layout = layout;
    this.vertical = vertical;
    this.units = units;
    for (const chart of this.charts) chart.destroy();
    this.charts = [];
    this.container.replaceChildren();
    if (layout === "overlay") {
      const series = [];
      for (let c = 0; c < channels; c++) series.push(c);
      this.charts.push(this.makeChart(series, height, timeLabel, this.container));
    } else {
      const each = Math.max(PANEL_MIN, Math.floor((height - TIME_AXIS) / channels) - 18);
      for (let c = 0; c < channels; c++) {
        const last = c === channels - 1;
        const holder = document.createElement("div");
        const label = document.createElement("div");
        label.className = "panel-label";
        label.textContent = `ch${c}`;
        holder.append(label);
        this.container.append(holder);
        this.charts.push(this.makeChart([c], last ? each + TIME_AXIS : each, last && timeLabel, holder));
      }
    }
  }

  makeChart(channels, height, timeLabel, parent) {
    const units = this.units;
    const options = {
      width: this.width(),
      height,
      legend: { show: false },
      cursor: { sync: { key: "quenda" }, drag: { x: false, y: false } },
      scales: {
        x: { time: false, range: () => this.xRange },
        y: this.vertical === "full" ? { range: () => units.range } : { auto: true },
      },
      axes: [
        timeLabel
          ? { label: timeLabel, size: TIME_AXIS }
          : { size: 4, values: (u, splits) => splits.map(() => "") },
        { label: units.name, size: 60 },
      ],
      series: [
        { label: "t (s)" },
        ...channels.map((c) => ({
          label: `ch${c}`,
          stroke: channelColour(c),
          width: 1,
          points: { show: false },
          spanGaps: false,
        })),
      ],
      hooks: { draw: [(u) => this.drawOver(u)] },
    };
    const data = [[], ...channels.map(() => [])];
    const chart = new uPlot(options, data, parent);
    chart.channels = channels;
    chart.over.addEventListener("click", (event) => {
      if (!this.onPick) return;
      const time = chart.posToVal(event.offsetX, "x");
      if (Number.isFinite(time)) this.onPick(time);
    });
    return chart;
  }

  // The trigger's marker and the cursors, in the chart's canvas pixels.
  drawOver(u) {
    const ctx = u.ctx;
    const { left, top, width, height } = u.bbox;
    const vertical = (time, colour, dash) => {
      const x = Math.round(u.valToPos(time, "x", true));
      if (x < left || x > left + width) return;
      ctx.save();
      ctx.strokeStyle = colour;
      ctx.setLineDash(dash);
      ctx.lineWidth = devicePixelRatio;
      ctx.beginPath();
      ctx.moveTo(x, top);
      ctx.lineTo(x, top + height);
      ctx.stroke();
      ctx.restore();
    };
    if (this.marker) {
      vertical(0, MARKER, [6 * devicePixelRatio, 4 * devicePixelRatio]);
      if (u.channels.includes(this.marker.channel)) {
        const x = u.valToPos(0, "x", true);
        const y = u.valToPos(this.marker.level, "y", true);
        const s = 6 * devicePixelRatio;
        ctx.save();
        ctx.fillStyle = MARKER;
        ctx.beginPath();
        ctx.moveTo(left, y - s);
        ctx.lineTo(left + s * 1.5, y);
        ctx.lineTo(left, y + s);
        ctx.fill();
        ctx.fillRect(x - s / 2, y - s / 2, s, s);
        ctx.restore();
      }
    }
    this.cursors.forEach((time, i) => {
      if (time !== null) vertical(time, CURSOR[i], i === 0 ? [] : [2 * devicePixelRatio, 2 * devicePixelRatio]);
    });
  }

  width() {
    return Math.max(200, Math.floor(this.container.clientWidth || 800));
  }

  // The height of the box the charts fill (at least what a chart needs to be read).
  height() {
    return Math.max(200, Math.floor(this.container.clientHeight || 440));
  }

  // Pixel columns the charts draw into: the width the tool decimates to.
  plotWidth() {
    const chart = this.charts[0];
    if (chart && chart.bbox && chart.bbox.width > 0) {
      return Math.max(16, Math.round(chart.bbox.width / devicePixelRatio));
    }
    return Math.max(16, this.width() - 80);
  }

  // A new size of the page: the charts are made again at the box's size.
  resize() {
    this.key = "";
  }

  draw(x, ys, xRange) {
    this.xRange = xRange;
    for (const chart of this.charts) {
      chart.setData([x, ...chart.channels.map((c) => ys[c] || [])]);
    }
  }

  // The strokes the charts draw each channel in (for people and tests alike).
  strokes() {
    const strokes = [];
    for (const chart of this.charts) {
      chart.channels.forEach((c, i) => (strokes[c] = chart.series[i + 1].stroke()));
    }
    return strokes;
  }
}

// The spectrum: magnitude in dB against frequency, every channel in its colour.
export class SpectrumChart {
  constructor(container) {
    this.container = container;
    this.chart = null;
    this.key = "";
  }

  draw(spectra, channels) {
    const first = spectra.find((s) => s);
    if (!first) return;
    const bins = first.db.length;
    const width = Math.max(200, Math.floor(this.container.clientWidth || 800));
    const height = Math.max(120, Math.floor(this.container.clientHeight || 200));
    const key = `${channels}/${bins}/${first.binHz}/${width}/${height}`;
    if (key !== this.key) {
      this.key = key;
      if (this.chart) this.chart.destroy();
      this.container.replaceChildren();
      const series = [{ label: "f (Hz)" }];
      for (let c = 0; c < channels; c++) {
        series.push({ label: `ch${c}`, stroke: channelColour(c), width: 1, points: { show: false } });
      }
      this.chart = new uPlot(
        {
          width,
          height,
          legend: { show: false },
          cursor: { drag: { x: false, y: false } },
          scales: { x: { time: false }, y: { range: [-140, 10] } },
          axes: [{ label: "frequency (Hz)", size: 44 }, { label: "dB of full scale", size: 60 }],
          series,
        },
        [[], ...Array.from({ length: channels }, () => [])],
        this.container,
      );
    }
    const x = new Array(bins);
    for (let k = 0; k < bins; k++) x[k] = k * first.binHz;
    const ys = [];
    for (let c = 0; c < channels; c++) ys.push(spectra[c] ? spectra[c].db : new Array(bins).fill(null));
    this.chart.setData([x, ...ys]);
  }

  resize() {
    this.key = "";
  }
}
