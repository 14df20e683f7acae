import { describe, expect, it } from 'vitest';

import { drawBackdrop, mulberry32, seedHash, smoothNoise } from './backdrop.js';

// A canvas with a displayed size whose 2-D context records every call.
function recordingCanvas(width, height, { context = true } = {}) {
  const calls = [];
  const ctx = {
    set fillStyle(v) {
      calls.push(['fillStyle', v]);
    },
    fillRect: (...a) => calls.push(['fillRect', ...a]),
    setTransform: (...a) => calls.push(['setTransform', ...a]),
  };
  const canvas = { clientWidth: width, clientHeight: height, width: 300, height: 150 };
  canvas.getContext = (kind) => (kind === '2d' && context ? ctx : null);
  return { canvas, calls };
}

const draw = (seed, w, h, ratio = 1) => {
  const r = recordingCanvas(w, h);
  drawBackdrop(r.canvas, seed, ratio);
  return r;
};

describe('Backdrop', () => {
  it('hashes code points with FNV-1a', () => {
    expect(seedHash('')).toBe(2166136261);
    expect(seedHash('brakmoor')).toBe(164764836);
    // An astral character counts once, as its whole code point.
    expect(seedHash('Мир😀')).toBe(3853395201);
  });

  it('draws mulberry32 numbers in [0, 1)', () => {
    const a = mulberry32(164764836);
    const b = mulberry32(164764836);
    for (let i = 0; i < 1000; i += 1) {
      const x = a();
      expect(x).toBe(b());
      expect(x).toBeGreaterThanOrEqual(0);
      expect(x).toBeLessThan(1);
    }
  });

  it('interpolates noise between its values', () => {
    const values = [0.2, 0.8, 0.4, 0.1];
    let i = 0;
    const noise = smoothNoise(() => values[i++], 2);
    expect(i).toBe(4);
    expect(noise(0)).toBeCloseTo(0.2);
    expect(noise(1)).toBeCloseTo(0.8);
    expect(noise(0.5)).toBeCloseTo(0.5);
    expect(noise(2.5)).toBeCloseTo(0.25);
  });

  it('gives the same calls for the same seed and size, others for another seed', () => {
    const a = draw('survival', 640, 360).calls;
    expect(a.length).toBeGreaterThan(100);
    expect(draw('survival', 640, 360).calls).toEqual(a);
    expect(draw('creative', 640, 360).calls).not.toEqual(a);
  });

  it('draws nothing without a size or a context', () => {
    for (const [w, h] of [
      [0, 200],
      [320, 0],
    ]) {
      const { canvas, calls } = draw('brakmoor', w, h);
      expect(calls).toEqual([]);
      expect([canvas.width, canvas.height]).toEqual([300, 150]);
    }
    const { canvas, calls } = recordingCanvas(320, 200, { context: false });
    drawBackdrop(canvas, 'brakmoor', 1);
    expect(calls).toEqual([]);
  });

  it('sizes the canvas by the device pixel ratio and draws in CSS pixels', () => {
    const { canvas, calls } = draw('brakmoor', 333, 201, 1.5);
    expect([canvas.width, canvas.height]).toEqual([500, 302]);
    expect(calls[0]).toEqual(['setTransform', 1.5, 0, 0, 1.5, 0, 0]);
    expect(calls[2]).toEqual(['fillRect', 0, 0, 333, 201]);
    // The scene itself does not depend on the ratio.
    expect(calls.slice(1)).toEqual(draw('brakmoor', 333, 201, 1).calls.slice(1));
  });

  // The figures come from a separate implementation of the same steps.
  it('keeps the draw order for "brakmoor" at 320×200', () => {
    const { calls } = draw('brakmoor', 320, 200);
    const rects = [];
    for (let i = 1; i < calls.length; i += 2) {
      expect(calls[i][0]).toBe('fillStyle');
      expect(calls[i + 1][0]).toBe('fillRect');
      rects.push([calls[i][1], ...calls[i + 1].slice(1)]);
    }
    // sky, 34 stars (ceil(21 × 1.6)), the moon, 5 craters, 357 hill cells
    expect(rects).toHaveLength(1 + 34 + 1 + 5 + 357);
    expect(rects.slice(0, 4)).toEqual([
      ['#0c0c0d', 0, 0, 320, 200],
      ['rgba(236, 235, 230, 0.34620763016399)', 112, 0, 2, 2],
      ['rgba(236, 235, 230, 0.17675663162488492)', 96, 96, 2, 2],
      ['rgba(236, 235, 230, 0.3560018546134234)', 208, 56, 2, 2],
    ]);
    expect(rects.slice(35, 42)).toEqual([
      ['rgba(236, 235, 230, 0.85)', 160, 16, 64, 64],
      ['rgba(160, 160, 155, 0.5)', 168, 72, 8, 8],
      ['rgba(160, 160, 155, 0.5)', 192, 72, 8, 8],
      ['rgba(160, 160, 155, 0.5)', 160, 32, 8, 8],
      ['rgba(160, 160, 155, 0.5)', 184, 16, 8, 8],
      ['rgba(160, 160, 155, 0.5)', 208, 24, 8, 8],
      ['rgba(24.587246962822974, 25.587246962822974, 27.587246962822974, 1)', 0, 80, 16, 16],
    ]);
    expect(rects.at(-1)).toEqual(['rgba(51.30131190130487, 51.30131190130487, 54.30131190130487, 1)', 320, 192, 16, 16]);
  });
});
