// The game's console lines, kept outside React's state so that a batch of
// output re-renders only the console and not the whole page. Batches are
// merged as they arrive; subscribers hear of them at most once per animation
// frame, however many batches came in between.

export const MAX_LINES = 5000;

// Runs `run` before the next frame; returns a function that takes it back.
export function nextFrame(run) {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(() => run());
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(run, 16);
  return () => clearTimeout(id);
}

const EMPTY = Object.freeze({ first: 0, lines: Object.freeze([]) });

// A store of at most `max` lines. `schedule` runs a function before the next
// frame (tests pass one that runs it when they say so).
//   append(batch)  adds a batch's texts at the end; the oldest fall off
//   clear()        empties it, telling subscribers at once
//   getSnapshot()  { first, lines }: the lines as last published and the
//                  running number of the first one (a stable row key)
//   current()      the same for every line appended so far
//   subscribe(fn)  fn() runs after each publication; returns the unsubscriber
// Main thread (the page) only.
export function createConsoleLines({ max = MAX_LINES, schedule = nextFrame } = {}) {
  // `kept` grows to twice `max` before it is cut back, so a flood of small
  // batches copies each line a bounded number of times.
  let kept = [];
  let dropped = 0; // lines that fell off the front or were cleared
  let snapshot = EMPTY;
  let pending = false;
  const listeners = new Set();

  const trim = () => {
    if (kept.length <= max) return;
    const cut = kept.length - max;
    dropped += cut;
    kept = kept.slice(cut);
  };

  const current = () => {
    trim();
    return { first: dropped, lines: kept.slice() };
  };

  const publish = () => {
    pending = false;
    snapshot = current();
    for (const listener of [...listeners]) listener();
  };

  return {
    append(batch) {
      if (!Array.isArray(batch) || batch.length === 0) return;
      for (const text of batch) kept.push(typeof text === 'string' ? text : String(text));
      if (kept.length > 2 * max) trim();
      if (!pending) {
        pending = true;
        schedule(() => {
          if (pending) publish();
        });
      }
    },
    clear() {
      dropped += kept.length;
      kept = [];
      publish();
    },
    getSnapshot: () => snapshot,
    current,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// Rows a frame mounts at most: a flood's 5000 new lines are drawn over the
// next frames instead of in one long one.
export const ROWS_PER_FRAME = 250;

// The rows to draw next, given the ones drawn (`shown`: running numbers
// [first, end) and the body's generation) and the lines published
// (`snapshot`). At most `slice` new rows at the end, and at most `slice`
// old ones removed from the front: rows removed one by one from the front
// each cost the engine work on the rows after them, where it drops a whole
// body at once. So when more than that fell off the store, or none of the
// drawn rows is kept, the body is replaced (`body` + 1) and filled anew from
// the oldest kept line.
export function nextShown(shown, snapshot, slice = ROWS_PER_FRAME) {
  const step = Math.max(1, slice);
  const storeFirst = snapshot.first;
  const storeEnd = snapshot.first + snapshot.lines.length;
  const drawn = shown.end > shown.first;
  const dropped = Math.max(0, storeFirst - shown.first);
  const anew = drawn && (shown.end <= storeFirst || dropped > step);
  const first = anew || !drawn ? storeFirst : Math.max(shown.first, storeFirst);
  const end = Math.min(storeEnd, Math.max(anew ? storeFirst : shown.end, storeFirst) + step);
  if (first === shown.first && end === shown.end) return shown;
  return { first, end, body: shown.body + (anew ? 1 : 0) };
}
