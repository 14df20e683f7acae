// jsdom decodes no images and has no 2-D canvas: these stand-ins decode a
// file by what the test says it holds and record what is drawn.
//
//   const images = installImages();
//   const file = images.file('a.webp', { width: 64, height: 64, type: 'image/webp' });
//   images.canvases   // every 2-D context made, with its calls

import { vi } from 'vitest';

export const PNG_MAGIC = [137, 80, 78, 71, 13, 10, 26, 10];
// What the fake encoder writes for any canvas.
export const ENCODED_PNG = [...PNG_MAGIC, 0xee, 0xee];

export function installImages({ encoderWorks = true } = {}) {
  const decoded = new Map(); // object or data URL -> {width, height}, or absent: undecodable
  const byFile = new WeakMap();
  const revoked = [];
  const canvases = [];
  let next = 0;

  vi.stubGlobal(
    'Image',
    class {
      set src(url) {
        this._src = url;
        const size = decoded.get(url);
        queueMicrotask(() => {
          if (!size) {
            this.onerror?.(new Event('error'));
            return;
          }
          this.width = size.width;
          this.height = size.height;
          this.naturalWidth = size.width;
          this.naturalHeight = size.height;
          this.onload?.();
        });
      }

      get src() {
        return this._src;
      }
    },
  );
  vi.spyOn(URL, 'createObjectURL').mockImplementation((file) => {
    next += 1;
    const url = `blob:test/${next}`;
    if (byFile.has(file)) decoded.set(url, byFile.get(file));
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => revoked.push(url));
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function context() {
    const canvas = this;
    const ctx = {
      canvas,
      calls: [],
      imageSmoothingEnabled: true,
      fillStyle: '',
      fillRect(...args) {
        ctx.calls.push(['fillRect', ctx.fillStyle, ...args]);
      },
      drawImage(image, ...args) {
        ctx.calls.push(['drawImage', image.src, `smoothing=${ctx.imageSmoothingEnabled}`, ...args]);
      },
    };
    canvases.push(ctx);
    return ctx;
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation(function toBlob(done, type) {
    const blob = encoderWorks && type === 'image/png' ? new Blob([new Uint8Array(ENCODED_PNG)], { type }) : null;
    queueMicrotask(() => done(blob));
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(function toDataURL() {
    return `data:image/png;base64,canvas-${this.width}x${this.height}-${canvases.length}`;
  });

  return {
    canvases,
    revoked,
    // A file of `size` bytes (PNG magic first when its type is PNG) that
    // decodes to width×height, or does not decode without them.
    file(name, { width, height, type = 'image/png', size = 64 } = {}) {
      const bytes = new Uint8Array(size);
      if (type === 'image/png') bytes.set(PNG_MAGIC.slice(0, Math.min(size, 8)));
      else bytes.fill(7);
      const file = new File([bytes], name, { type });
      if (width !== undefined) byFile.set(file, { width, height });
      return file;
    },
    // Lets `url` decode as an image of width×height.
    decodes(url, width, height) {
      decoded.set(url, { width, height });
    },
  };
}
