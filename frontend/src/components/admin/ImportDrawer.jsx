import { useEffect, useRef, useState } from 'react';

import { formatBytes, plural } from '../../lib/format.js';
import { Drawer, DrawerHeader } from '../drawers/visibility.jsx';

// What to copy from a scanned game folder: every entry not skipped by
// default starts ticked; names are passed in the order they were ticked.
export default function ImportDrawer({ state, busy, onClose, onImport }) {
  const [chosen, setChosen] = useState([]);
  // The last scan stays in view while the drawer slides out.
  const last = useRef(null);
  if (state) last.current = state;
  const shown = state ?? last.current;

  useEffect(() => {
    if (state) setChosen(state.entries.filter((e) => e.rule !== 'skip').map((e) => e.name));
  }, [state]);

  const toggle = (name) =>
    setChosen((names) => (names.includes(name) ? names.filter((n) => n !== name) : [...names, name]));

  return (
    <Drawer open={state !== null} side="end" label="Импорт из папки" backdrop onClose={onClose} className="admin-drawer">
      <DrawerHeader title="Импорт" onClose={onClose} />
      <div className="offcanvas-body d-flex flex-column gap-3">
        <code className="entry-name">{shown?.source}</code>
        <p className="muted m-0">
          Отмеченное скопируется в сборку и заменит то, что там уже есть. Миры, скриншоты и логи по умолчанию не
          берём, а файлы игры и аккаунты лаунчера здесь даже не показываются.
        </p>
        <div>
          {(shown?.entries ?? []).map((entry) => (
            <div key={entry.name} className="form-check">
              <input
                id={`import-${entry.name}`}
                type="checkbox"
                className="form-check-input"
                checked={chosen.includes(entry.name)}
                onChange={() => toggle(entry.name)}
              />
              <label className="form-check-label" htmlFor={`import-${entry.name}`}>
                <b>{entry.name}</b>{' '}
                <small className="muted">
                  {entry.dir && `${entry.files} ${plural(entry.files, 'файл', 'файла', 'файлов')} · `}
                  {formatBytes(entry.size)}
                </small>
              </label>
            </div>
          ))}
        </div>
      </div>
      <div className="offcanvas-footer d-flex align-items-center gap-2 p-3">
        <span className="label flex-grow-1">Выбрано: {chosen.length}</span>
        <button type="button" className="btn btn-link" onClick={onClose}>
          Отмена
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={busy || chosen.length === 0}
          onClick={() => onImport(chosen)}
        >
          Импортировать
        </button>
      </div>
    </Drawer>
  );
}
