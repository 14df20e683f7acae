import { memo, useEffect, useLayoutEffect, useReducer, useRef, useSyncExternalStore } from 'react';

import { ROWS_PER_FRAME, nextFrame, nextShown } from '../../lib/consoleLines.js';
import Icon from '../Icon.jsx';
import { lineClass } from './lineClass.js';
import { Drawer } from './visibility.jsx';

// Within this many pixels of the end the body follows new lines.
const STICK_PX = 40;

// One output line; memoised and keyed by its running number, so a batch
// mounts only its new rows and unmounts only the ones that fell off.
const Line = memo(function Line({ text }) {
  const kind = lineClass(text);
  return <div className={kind ?? undefined}>{text === '' ? '\u00a0' : text}</div>;
});

// The game's output from the bottom edge: the lines of `store` (the App
// root's console lines), a count, copy and clear. Follows the end unless the
// player scrolled up. Only this drawer re-renders when lines arrive. The
// rows of a flood are drawn over several frames, at most `rowsPerFrame` new
// ones each; the count and copy always cover every published line.
export default function ConsoleDrawer({ open, store, onClose, onClear, rowsPerFrame = ROWS_PER_FRAME }) {
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const { first, lines } = snapshot;
  const body = useRef(null);
  const stick = useRef(true);
  const [, drawMore] = useReducer((n) => n + 1, 0);

  // What the last commit drew; this render adds at most one slice to it.
  const drawn = useRef({ first: 0, end: 0, body: 0 });
  const shown = nextShown(drawn.current, snapshot, rowsPerFrame);
  const behind = shown.end < first + lines.length;

  const onScroll = () => {
    const el = body.current;
    stick.current = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_PX;
  };

  useLayoutEffect(() => {
    drawn.current = shown;
  });

  useLayoutEffect(() => {
    const el = body.current;
    if (el && stick.current) el.scrollTop = el.scrollHeight;
  }, [shown, open]);

  // Still behind the store: the next slice waits for the next frame.
  useEffect(() => {
    if (!behind) return undefined;
    return nextFrame(drawMore);
  }, [shown, behind]);

  // Everything appended so far, also what the next frame has yet to show.
  const copy = () => {
    navigator.clipboard?.writeText(store.current().lines.join('\n')).catch(() => {});
  };

  return (
    <Drawer open={open} side="bottom" label="Консоль игры" onClose={onClose} className="console-drawer">
      <div className="offcanvas-header">
        <h2 className="offcanvas-title">Консоль</h2>
        <span className="label console-count">{lines.length} строк</span>
        <div className="console-actions">
          <button type="button" className="btn btn-sm btn-outline-light" onClick={copy}>
            <Icon name="clipboard" /> Копировать
          </button>
          <button type="button" className="btn btn-sm btn-outline-light" onClick={onClear}>
            <Icon name="trash3" /> Очистить
          </button>
          <button type="button" className="btn-close" aria-label="Закрыть" onClick={onClose} />
        </div>
      </div>
      <div className="console-body" key={shown.body} ref={body} onScroll={onScroll}>
        {lines.length === 0 ? (
          <div className="console-empty">Здесь появится вывод игры после запуска</div>
        ) : (
          lines.slice(shown.first - first, shown.end - first).map((line, i) => <Line key={shown.first + i} text={line} />)
        )}
      </div>
    </Drawer>
  );
}
