import { memo, useLayoutEffect, useMemo, useRef } from 'react';

import { Drawer } from './visibility.jsx';
import { lineClass } from './lineClass.js';

// Within this many pixels of the end the body follows new lines.
const STICK_PX = 40;

// One output line; memoised so that a batch renders only the new lines.
const Line = memo(function Line({ text }) {
  const kind = lineClass(text);
  return <div className={kind ?? undefined}>{text === '' ? '\u00a0' : text}</div>;
});

// How far `next` is `prev` moved up by the lines that fell off its front
// (the App root keeps the last 5000): 0 when it only grew, else the smallest
// s with next[0] = prev[s] and prev's last line at its place in next.
function droppedLines(prev, next) {
  if (next.length === 0 || prev.length === 0) return 0;
  for (let s = 0; s < prev.length; s += 1) {
    const last = prev.length - 1 - s;
    if (prev[s] === next[0] && last < next.length && prev[prev.length - 1] === next[last]) return s;
  }
  return prev.length;
}

// The game's output from the bottom edge: the App root's lines, a count,
// copy and clear. Follows the end unless the player scrolled up.
export default function ConsoleDrawer({ open, lines, onClose, onClear }) {
  const body = useRef(null);
  const stick = useRef(true);

  const onScroll = () => {
    const el = body.current;
    stick.current = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_PX;
  };

  useLayoutEffect(() => {
    const el = body.current;
    if (el && stick.current) el.scrollTop = el.scrollHeight;
  }, [lines, open]);

  // Keys count lines from the first one ever kept, so when a batch pushes old
  // lines out the kept ones keep their elements. Any unique keys would show
  // the right text; these only spare work.
  const seen = useRef({ lines: [], base: 0 });
  const base = useMemo(() => {
    const prev = seen.current;
    const next = { lines, base: prev.base + (lines.length === 0 ? prev.lines.length : droppedLines(prev.lines, lines)) };
    seen.current = next;
    return next.base;
  }, [lines]);

  const copy = () => {
    navigator.clipboard?.writeText(lines.join('\n')).catch(() => {});
  };

  return (
    <Drawer open={open} side="bottom" label="Консоль игры" onClose={onClose} className="console-drawer">
      <div className="offcanvas-header">
        <h2 className="offcanvas-title">Консоль</h2>
        <span className="label console-count">{lines.length} строк</span>
        <div className="console-actions">
          <button type="button" className="btn btn-sm btn-outline-light" onClick={copy}>
            <i className="bi bi-clipboard" /> Копировать
          </button>
          <button type="button" className="btn btn-sm btn-outline-light" onClick={onClear}>
            <i className="bi bi-trash3" /> Очистить
          </button>
          <button type="button" className="btn-close" aria-label="Закрыть" onClick={onClose} />
        </div>
      </div>
      <div className="console-body" ref={body} onScroll={onScroll}>
        {lines.length === 0 ? (
          <div className="console-empty">Здесь появится вывод игры после запуска</div>
        ) : (
          lines.map((line, i) => <Line key={base + i} text={line} />)
        )}
      </div>
    </Drawer>
  );
}
