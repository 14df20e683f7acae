import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import Backdrop from './Backdrop.jsx';

// Animation frames run only when the test says so; the canvas reports the
// size the test gives it and counts the scenes drawn (one sky fill each).
let frames;
let observers;
let size;
let skies;
beforeEach(() => {
  frames = new Map();
  let next = 1;
  observers = [];
  size = { w: 640, h: 360 };
  skies = [];
  vi.stubGlobal('requestAnimationFrame', (fn) => {
    frames.set(next, fn);
    return next++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id) => frames.delete(id));
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(fn) {
        this.fn = fn;
        observers.push(this);
      }
      observe() {}
      disconnect() {
        observers = observers.filter((o) => o !== this);
      }
    },
  );
  vi.spyOn(HTMLCanvasElement.prototype, 'clientWidth', 'get').mockImplementation(() => size.w);
  vi.spyOn(HTMLCanvasElement.prototype, 'clientHeight', 'get').mockImplementation(() => size.h);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function () {
    const canvas = this;
    return {
      setTransform() {},
      set fillStyle(v) {
        this.style = v;
      },
      fillRect(x, y, w, h) {
        if (this.style === '#0c0c0d') skies.push([canvas.width, canvas.height, w, h]);
      },
    };
  });
});
afterEach(() => vi.unstubAllGlobals());

const runFrames = () =>
  act(() => {
    const due = [...frames.values()];
    frames.clear();
    due.forEach((fn) => fn());
  });
const resize = (w, h) =>
  act(() => {
    size = { w, h };
    observers.forEach((o) => o.fn([]));
  });

describe('Backdrop.Component', () => {
  it('draws on the next frame, hidden from assistive technology', () => {
    const { container } = render(<Backdrop seed="brakmoor" />);
    expect(container.querySelector('canvas').getAttribute('aria-hidden')).toBe('true');
    expect(skies).toHaveLength(0);
    runFrames();
    expect(skies).toEqual([[640, 360, 640, 360]]);
  });

  it('coalesces requests to the latest one per frame', () => {
    render(<Backdrop seed="brakmoor" />);
    resize(700, 400);
    resize(800, 450);
    expect(frames.size).toBe(1);
    runFrames();
    expect(skies).toEqual([[800, 450, 800, 450]]);
  });

  it('draws nothing at zero width and draws once it gets a size', () => {
    size = { w: 0, h: 360 };
    render(<Backdrop seed="brakmoor" />);
    runFrames();
    expect(skies).toHaveLength(0);
    resize(320, 200);
    runFrames();
    expect(skies).toEqual([[320, 200, 320, 200]]);
  });

  it('redraws for a new seed and stops when removed', () => {
    const { rerender, unmount } = render(<Backdrop seed="a" />);
    runFrames();
    rerender(<Backdrop seed="b" />);
    runFrames();
    expect(skies).toHaveLength(2);
    resize(100, 100);
    unmount();
    runFrames();
    expect(skies).toHaveLength(2);
    expect(observers).toHaveLength(0);
  });
});
