import { memo, useLayoutEffect, useRef, useSyncExternalStore } from 'react';

import Icon from '../Icon.jsx';
import { Drawer } from './visibility.jsx';
import { lineClass } from './lineClass.js';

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
// player scrolled up. Only this drawer re-renders when lines arrive.
export default function ConsoleDrawer({ open, store, onClose, onClear }) {
  const { first, lines } = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const body = useRef(null);
  const stick = useRef(true);

  // When no shown row survives a frame (a flood), the body is replaced as a
  // whole: the engine drops it at once, where rows removed one by one from
  // the front each cost it an update of the rows after them.
  const shown = useRef({ first: 0, end: 0, body: 0 });
  if (shown.current.first !== first || shown.current.end !== first + lines.length) {
    const previous = shown.current;
    const kept = Math.min(previous.end, first + lines.length) - Math.max(previous.first, first);
    shown.current = { first, end: first + lines.length, body: previous.body + (kept > 0 || previous.end === previous.first ? 0 : 1) };
  }

  const onScroll = () => {
    const el = body.current;
    stick.current = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_PX;
  };

  useLayoutEffect(() => {
    const el = body.current;
    if (el && stick.current) el.scrollTop = el.scrollHeight;
  }, [lines, open]);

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
      <div className="console-body" key={shown.current.body} ref={body} onScroll={onScroll}>
        {lines.length === 0 ? (
          <div className="console-empty">Здесь появится вывод игры после запуска</div>
        ) : (
          lines.map((line, i) => <Line key={first + i} text={line} />)
        )}
      </div>
    </Drawer>
  );
}
