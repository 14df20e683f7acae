// The game's console lines, kept outside React's state so that a batch of
// output re-renders only the console and not the whole page. Batches are
// merged as they arrive; subscribers hear of them at most once per animation
// frame, however many batches came in between.

export const MAX_LINES = 5000;

const nextFrame = (run) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : setTimeout(run, 16);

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
