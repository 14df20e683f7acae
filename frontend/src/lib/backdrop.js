// The generated pixel-art night scene behind a profile without a background:
// sky, stars, a square moon and three ranges of blocky hills, all from a seed
// text. The draw order is fixed: every random choice takes the next draw.

const CELL = 16;
const HALF = 8;

const STONE = [50, 50, 53];
const GRASS = [84, 104, 52];
const DIRT = [70, 54, 42];
const ORE = [66, 66, 72];

// Back to front; the surface layer gets grass, dirt, stone and ore.
export const HILL_LAYERS = [
  { base: 0.52, amp: 0.24, freq: 0.05, color: [24, 25, 27], surface: false },
  { base: 0.64, amp: 0.18, freq: 0.08, color: [33, 34, 36], surface: false },
  { base: 0.76, amp: 0.12, freq: 0.12, color: STONE, surface: true },
];

// 32-bit FNV-1a over the text's code points (an astral character counts once).
export function seedHash(text) {
  let h = 0x811c9dc5;
  for (const ch of text) {
    h ^= ch.codePointAt(0);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

// mulberry32: a function returning draws in [0, 1).
export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t = (t + Math.imul(t ^ (t >>> 7), t | 61)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Cosine-interpolated noise over n + 2 values drawn at once; x ≥ 0.
export function smoothNoise(random, n) {
  const values = Array.from({ length: n + 2 }, () => random());
  return (x) => {
    const k = Math.floor(x);
    const w = (1 - Math.cos((x - k) * Math.PI)) / 2;
    return values[k] * (1 - w) + values[k + 1] * w;
  };
}

const rgba = (r, g, b, a) => `rgba(${r}, ${g}, ${b}, ${a})`;

// Draws the scene for `seed` on `canvas` at its displayed size. Nothing is
// drawn when the canvas has no size or no 2-D context. Main thread.
export function drawBackdrop(canvas, seed, ratio = globalThis.devicePixelRatio || 1) {
  const W = canvas.clientWidth;
  const H = canvas.clientHeight;
  if (!W || !H) return;
  const r = ratio || 1;
  canvas.width = Math.round(W * r);
  canvas.height = Math.round(H * r);
  // Drawn once per size: a CPU-backed canvas spares the GPU path its set-up
  // (shader builds) for the first frame, and the scene is uploaded once.
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return;
  ctx.setTransform(r, 0, 0, r, 0, 0);

  const random = mulberry32(seedHash(seed));
  const cols = Math.ceil(W / CELL) + 1;
  const rows = Math.ceil(H / CELL);

  const shaded = ([R, G, B], spread, opacity = 1) => {
    const d = (random() - 0.5) * spread;
    ctx.fillStyle = rgba(R + d, G + d, B + d, opacity);
  };

  ctx.fillStyle = '#0c0c0d';
  ctx.fillRect(0, 0, W, H);

  for (let k = 0; k < cols * 1.6; k += 1) {
    const x = Math.floor(random() * cols * 2) * HALF;
    const y = Math.floor(random() * rows * 1.1) * HALF;
    const opacity = 0.08 + random() * 0.3;
    ctx.fillStyle = rgba(236, 235, 230, opacity);
    ctx.fillRect(x, y, 2, 2);
  }

  const mx = Math.floor(cols * (0.5 + random() * 0.12)) * CELL;
  const my = Math.floor(rows * (0.08 + random() * 0.06)) * CELL;
  ctx.fillStyle = rgba(236, 235, 230, 0.85);
  ctx.fillRect(mx, my, 64, 64);
  for (let i = 0; i < 5; i += 1) {
    const cx = mx + Math.floor(random() * 8) * HALF;
    const cy = my + Math.floor(random() * 8) * HALF;
    ctx.fillStyle = rgba(160, 160, 155, 0.5);
    ctx.fillRect(cx, cy, HALF, HALF);
  }

  for (const layer of HILL_LAYERS) {
    const a = smoothNoise(random, Math.ceil(cols * layer.freq) + 2);
    const b = smoothNoise(random, Math.ceil(cols * layer.freq * 3) + 2);
    for (let c = 0; c < cols; c += 1) {
      const height = a(c * layer.freq) * 0.75 + b(c * layer.freq * 3) * 0.25;
      const top = Math.round((layer.base - layer.amp * height) * rows);
      for (let y = Math.max(0, top); y < rows; y += 1) {
        if (!layer.surface) shaded(layer.color, 3);
        else if (y === top) shaded(GRASS, 8);
        else if (y < top + 3) shaded(DIRT, 6);
        else if (random() < 0.04) shaded(ORE, 6);
        else shaded(STONE, 6);
        ctx.fillRect(c * CELL, y * CELL, CELL, CELL);
      }
    }
  }
}
