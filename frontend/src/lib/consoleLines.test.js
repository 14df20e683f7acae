import { describe, expect, it, vi } from 'vitest';

import { createConsoleLines, nextShown } from './consoleLines.js';

// A store whose frames run when the test says so.
function framed(max) {
  const frames = [];
  const store = createConsoleLines({ max, schedule: (run) => frames.push(run) });
  const heard = vi.fn();
  store.subscribe(heard);
  const frame = () => frames.splice(0).forEach((run) => run());
  return { store, heard, frames, frame };
}

describe('consoleLines', () => {
  it('publishes many batches once, at the next frame', () => {
    const { store, heard, frames, frame } = framed(10);
    store.append(['a']);
    store.append(['b', 'c']);
    store.append([]);
    expect(frames).toHaveLength(1);
    expect(store.getSnapshot().lines).toEqual([]);
    frame();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot()).toEqual({ first: 0, lines: ['a', 'b', 'c'] });
    const same = store.getSnapshot();
    frame();
    expect(store.getSnapshot()).toBe(same);
  });

  it.each([
    // batches, kept lines, running number of the first
    [[['a', 'b', 'c'], ['d', 'e']], ['b', 'c', 'd', 'e'], 1],
    [[['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i']], ['f', 'g', 'h', 'i'], 5],
    [[['a'], ['b'], ['c'], ['d'], ['e'], ['f'], ['g'], ['h'], ['i'], ['j']], ['g', 'h', 'i', 'j'], 6],
  ])('keeps the last lines of %j', (batches, lines, first) => {
    const { store, frame } = framed(4);
    for (const batch of batches) store.append(batch);
    expect(store.current()).toEqual({ first, lines });
    frame();
    expect(store.getSnapshot()).toEqual({ first, lines });
  });

  it('clears at once and numbers the next lines after the cleared ones', () => {
    const { store, heard, frame } = framed(4);
    store.append(['a', 'b']);
    frame();
    store.append(['c']);
    store.clear();
    expect(heard).toHaveBeenCalledTimes(2);
    expect(store.getSnapshot()).toEqual({ first: 3, lines: [] });
    frame();
    expect(heard).toHaveBeenCalledTimes(2);
    store.append(['d']);
    frame();
    expect(store.getSnapshot()).toEqual({ first: 3, lines: ['d'] });
  });

  it('stops telling a subscriber that left', () => {
    const { store, frame } = framed(4);
    const heard = vi.fn();
    const leave = store.subscribe(heard);
    leave();
    store.append(['a']);
    frame();
    expect(heard).not.toHaveBeenCalled();
  });
});

// `count` published lines whose first has running number `first`.
const published = (first, count) => ({ first, lines: Array.from({ length: count }, (_, i) => `l${first + i}`) });

describe('nextShown', () => {
  it.each([
    // drawn [first, end, body], published [first, count], slice, next [first, end, body]
    ['nothing yet, a few lines', [0, 0, 0], [0, 3], 10, [0, 3, 0]],
    ['a flood starts: one slice', [0, 0, 0], [0, 100], 10, [0, 10, 0]],
    ['catching up adds a slice at the end', [0, 10, 0], [0, 100], 10, [0, 20, 0]],
    ['the last short slice', [0, 95, 0], [0, 100], 10, [0, 100, 0]],
    ['old rows fall off the front as new ones come', [0, 100, 0], [10, 100], 10, [10, 110, 0]],
    ['more fell off than a slice: a new body', [0, 100, 0], [30, 100], 10, [30, 40, 1]],
    ['no drawn row kept: a new body from the oldest kept line', [0, 20, 0], [50, 100], 10, [50, 60, 1]],
    ['the drawn end just fell off', [0, 50, 2], [50, 100], 10, [50, 60, 3]],
    ['a clear empties the body', [0, 20, 0], [20, 0], 10, [20, 20, 1]],
    ['a slice below one still draws a row', [0, 0, 0], [0, 5], 0, [0, 1, 0]],
  ])('%s', (_, [first, end, body], [from, count], slice, next) => {
    const got = nextShown({ first, end, body }, published(from, count), slice);
    expect([got.first, got.end, got.body]).toEqual(next);
  });

  it('gives back the same rows when nothing new came, so nothing re-renders', () => {
    const shown = { first: 3, end: 8, body: 1 };
    expect(nextShown(shown, published(3, 5), 10)).toBe(shown);
  });

  it('catches up with a flood in bounded slices and ends on the kept lines', () => {
    let shown = { first: 0, end: 0, body: 0 };
    const snapshot = published(195000, 5000);
    let frames = 0;
    for (; shown.end < 200000; frames += 1) {
      const next = nextShown(shown, snapshot, 250);
      expect(next.end - Math.max(shown.end, snapshot.first)).toBeLessThanOrEqual(250);
      shown = next;
    }
    expect(frames).toBe(20);
    expect([shown.first, shown.end]).toEqual([195000, 200000]);
  });
});
