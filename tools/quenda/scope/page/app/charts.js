// SPDX-License-Identifier: MIT
// The waveform charts, drawn by uPlot: all channels overlaid in one chart, or one panel per
// channel on a shared time axis with a shared cursor.
import { channelColour } from "./units.js";

const OVERLAY_HEIGHT = 440;
// Panels share out this height, each at least PANEL_MIN tall (more channels scroll).
const PANELS_HEIGHT = 640;
const PANEL_MIN = 90;
const PANEL_MAX = 200;
const TIME_AXIS = 50;

export class ChartArea {
  constructor(container) {
    this.container = container;
    this.charts = [];
    this.key = "";
    this.xRange = [0, 1];
    this.units = null;
    this.vertical = "full";
  }

  // Rebuilds the charts when the channels, layout, scale or units change.
  configure(channels, layout, vertical, units) {
    const key = `${channels}/${layout}/${vertical}/${units.name}`;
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
      this.charts.push(this.makeChart(series, OVERLAY_HEIGHT, true, this.container));
    } else {
      const height = Math.max(PANEL_MIN, Math.min(PANEL_MAX, Math.floor(PANELS_HEIGHT / channels)));
      for (let c = 0; c < channels; c++) {
        const last = c === channels - 1;
        const holder = document.createElement("div");
        const label = document.createElement("div");
        label.className = "panel-label";
        label.textContent = `ch${c}`;
        holder.append(label);
        this.container.append(holder);
        this.charts.push(this.makeChart([c], last ? height + TIME_AXIS : height, last, holder));
      }
    }
  }

  makeChart(channels, height, withTimeAxis, parent) {
    const units = this.units;
    const options = {
      width: this.width(),
      height,
      legend: { show: channels.length > 1 },
      cursor: { sync: { key: "quenda" }, drag: { x: false, y: false } },
      scales: {
        x: { time: false, range: () => this.xRange },
        y: this.vertical === "full" ? { range: () => units.range } : { auto: true },
      },
      axes: [
        withTimeAxis
          ? { label: "time from the start of the run (s)", size: TIME_AXIS }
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
    };
    const data = [[], ...channels.map(() => [])];
    const chart = new uPlot(options, data, parent);
    chart.channels = channels;
    return chart;
  }

  width() {
    return Math.max(200, Math.floor(this.container.clientWidth || 800));
  }

  // Pixel columns the charts draw into: the width the tool decimates to.
  plotWidth() {
    const chart = this.charts[0];
    if (chart && chart.bbox && chart.bbox.width > 0) {
      return Math.max(16, Math.round(chart.bbox.width / devicePixelRatio));
    }
    return Math.max(16, this.width() - 80);
  }

  resize() {
    const width = this.width();
    for (const chart of this.charts) chart.setSize({ width, height: chart.height });
  }

  draw(x, ys, xRange) {
    this.xRange = xRange;
    for (const chart of this.charts) {
      chart.setData([x, ...chart.channels.map((c) => ys[c] || [])]);
    }
  }
}
