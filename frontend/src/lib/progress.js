// What the dock makes of the backend's progress events. All pure.

import { formatBytes } from './format.js';

// The download speed after one more progress value seen at time `t` (ms).
// `state` is {sample: {bytes, at} | null, speed}; a new object is returned.
// Samples closer than 400 ms apart would make the figure jump, so they are
// skipped; the speed is smoothed once it has a first value.
export function nextSpeed(state, progress, t) {
  if (!progress || progress.stage !== 'download') return { sample: null, speed: 0 };
  const { sample, speed } = state;
  if (!sample) return { sample: { bytes: progress.doneBytes, at: t }, speed };
  if (t - sample.at <= 400) return state;
  const instant = ((progress.doneBytes - sample.bytes) / (t - sample.at)) * 1000;
  return {
    sample: { bytes: progress.doneBytes, at: t },
    speed: speed === 0 ? instant : 0.7 * speed + 0.3 * instant,
  };
}

// {ratio, detail} for a progress event and a speed in bytes per second;
// ratio is null while unknown.
export function progressDisplay(progress, speed) {
  if (progress.stage === 'download' && progress.totalBytes > 0) {
    let detail = `${formatBytes(progress.doneBytes)} из ${formatBytes(progress.totalBytes)}`;
    // The speed is a fraction; the byte format expects whole counts.
    if (speed > 0) detail += ` · ${formatBytes(Math.round(speed))}/с`;
    return { ratio: progress.doneBytes / progress.totalBytes, detail };
  }
  if (progress.total > 0) return { ratio: progress.done / progress.total, detail: `${progress.done} из ${progress.total}` };
  return { ratio: null, detail: '' };
}

// The ticker's items: one per non-blank line, surrounding white space cut.
export function tickerLines(text) {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}
