import { describe, expect, it, vi } from 'vitest';

import { createConsoleLines } from './consoleLines.js';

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
