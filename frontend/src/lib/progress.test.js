import { describe, expect, it } from 'vitest';

import { nextSpeed, progressDisplay, tickerLines } from './progress.js';

const download = (doneBytes, extra = {}) => ({ stage: 'download', text: 'Скачиваю', done: 0, total: 0, doneBytes, totalBytes: 0, ...extra });

describe('progressDisplay', () => {
  it.each([
    ['counts when a download has no byte total', download(0, { done: 3, total: 10 }), 0, 0.3, '3 из 10'],
    ['bytes without a speed', download(1572864, { totalBytes: 10485760 }), 0, 0.15, '1.5 МБ из 10.0 МБ'],
    ['bytes with a speed', download(1572864, { totalBytes: 10485760 }), 524288, 0.15, '1.5 МБ из 10.0 МБ · 512 КБ/с'],
    ['a speed below a kilobyte in whole bytes', download(10, { totalBytes: 100 }), 300.4, 0.1, '10 Б из 100 Б · 300 Б/с'],
    ['counts of another stage', { stage: 'check', text: 'Проверка', done: 5, total: 20, doneBytes: 9, totalBytes: 99 }, 100, 0.25, '5 из 20'],
    ['nothing known at the start', { stage: 'start', text: 'Подготовка', done: 0, total: 0, doneBytes: 0, totalBytes: 0 }, 0, null, ''],
  ])('%s', (_, progress, speed, ratio, detail) => {
    const got = progressDisplay(progress, speed);
    expect(got.detail).toBe(detail);
    if (ratio === null) expect(got.ratio).toBeNull();
    else expect(got.ratio).toBeCloseTo(ratio, 10);
  });
});

describe('nextSpeed', () => {
  const run = (steps) => {
    let state = { sample: null, speed: 0 };
    return steps.map(([progress, t]) => (state = nextSpeed(state, progress, t)).speed);
  };

  it('samples only after more than 400 ms, then smooths', () => {
    // 100 ms apart: the first sample at 0, nothing until 500, then 1000.
    const speeds = run([
      [download(0), 0],
      [download(1000), 100],
      [download(2000), 200],
      [download(4000), 400],
      [download(50000), 500],
      [download(60000), 900],
      [download(100000), 1000],
    ]);
    expect(speeds).toEqual([0, 0, 0, 0, 100000, 100000, 0.7 * 100000 + 0.3 * 100000]);
    const s = run([
      [download(0), 0],
      [download(50000), 500],
      [download(150000), 1000],
    ]);
    expect(s[2]).toBeCloseTo(0.7 * 100000 + 0.3 * 200000, 6);
  });

  it('drops the sample and the speed outside the download stage', () => {
    const speeds = run([
      [download(0), 0],
      [download(50000), 500],
      [{ ...download(50000), stage: 'launch' }, 600],
      [download(60000), 700],
      [download(70000), 1000],
    ]);
    expect(speeds).toEqual([0, 100000, 0, 0, 0]);
    expect(nextSpeed({ sample: { bytes: 1, at: 0 }, speed: 5 }, null, 10)).toEqual({ sample: null, speed: 0 });
  });
});

describe('tickerLines', () => {
  it('keeps the non-blank lines, trimmed', () => {
    expect(tickerLines('  Вайп в пятницу \n   \n\nНовый мод')).toEqual(['Вайп в пятницу', 'Новый мод']);
  });
});
