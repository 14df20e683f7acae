import { useEffect, useState } from 'react';

import { admin } from '../../api.js';
import { Drawer } from '../drawers/visibility.jsx';
import { ProgressBar } from './StatusLine.jsx';
import { LOADERS } from './tables.js';

// A new pack: its title, game version and loader. The version list is asked
// for when the drawer opens without one; a failure leaves it empty, and with
// no version chosen "Создать" stays disabled.
export default function NewPackDrawer({ open, busy, progress, onClose, onCreate }) {
  const [title, setTitle] = useState('');
  const [versions, setVersions] = useState([]);
  const [version, setVersion] = useState('');
  const [loader, setLoader] = useState('fabric');

  useEffect(() => {
    if (!open || versions.length > 0) return undefined;
    let live = true;
    admin.versions().then(
      (list) => {
        if (!live || !Array.isArray(list)) return;
        setVersions(list);
        setVersion((v) => (v === '' && list.length > 0 ? list[0] : v));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [open, versions.length]);

  const close = () => {
    if (!busy) onClose();
  };

  return (
    <Drawer open={open} side="end" label="Новая сборка" backdrop onClose={close} className="admin-drawer">
      <div className="offcanvas-header">
        <h2 className="offcanvas-title">Новая сборка</h2>
        <button type="button" className="btn-close" aria-label="Закрыть" disabled={busy} onClick={close} />
      </div>
      <form
        className="offcanvas-body admin-form"
        onSubmit={(e) => {
          e.preventDefault();
          onCreate(title, version, loader);
        }}
      >
        <div>
          <label className="form-label" htmlFor="new-pack-title">
            Название
          </label>
          <input
            id="new-pack-title"
            type="text"
            className="form-control"
            required
            placeholder="Выживание с друзьями"
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
        </div>
        <div>
          <label className="form-label" htmlFor="new-pack-version">
            Версия Minecraft
          </label>
          <select
            id="new-pack-version"
            className="form-select"
            required
            value={version}
            onChange={(e) => setVersion(e.target.value)}
          >
            {versions.length === 0 ? (
              <option value="">Загружаю список…</option>
            ) : (
              versions.map((v) => (
                <option key={v} value={v}>
                  {v}
                </option>
              ))
            )}
          </select>
        </div>
        <div>
          <span className="form-label d-block">Загрузчик модов</span>
          <div className="loader-grid" role="group" aria-label="Загрузчик модов">
            {LOADERS.map((l) => (
              <button
                key={l.id}
                type="button"
                className={`btn btn-sm ${loader === l.id ? 'btn-primary' : 'btn-outline-secondary'}`}
                aria-pressed={loader === l.id}
                onClick={() => setLoader(l.id)}
              >
                {l.name}
              </button>
            ))}
          </div>
          <div className="form-text">
            Fabric — для большинства модов на оптимизацию и QoL. NeoForge и Forge — для больших модов вроде Create.
          </div>
        </div>
        {busy && (
          <div className="admin-status-line stacked" role="status">
            <span>{progress?.text ?? 'Создаю…'}</span>
            <ProgressBar ratio={null} />
          </div>
        )}
        <button type="submit" className="btn btn-primary" disabled={busy || version === ''}>
          Создать
        </button>
      </form>
    </Drawer>
  );
}
