import { useCallback, useEffect, useRef, useState } from 'react';

import { admin, shell, subscribe } from '../../api.js';
import { plural } from '../../lib/format.js';
import Icon from '../Icon.jsx';
import ContentTab from './ContentTab.jsx';
import DeleteConfirm from './DeleteConfirm.jsx';
import DescriptionForm from './DescriptionForm.jsx';
import ImportDrawer from './ImportDrawer.jsx';
import IndexForm from './IndexForm.jsx';
import ModrinthTab from './ModrinthTab.jsx';
import NewPackDrawer from './NewPackDrawer.jsx';
import StatusLine from './StatusLine.jsx';
import { loaderName, rowLoader } from './tables.js';

const TABS = [
  { id: 'content', text: 'Содержимое' },
  { id: 'modrinth', text: 'Modrinth' },
  { id: 'settings', text: 'Описание' },
];

const FOLDER_DIALOG_TITLE = 'Папка .minecraft или сборки, где всё настроено';

function statusOf(entry) {
  if (entry.damaged) return 'Повреждена';
  if (!entry.local) return 'Только на сервере';
  return entry.published ? 'Опубликована' : 'Черновик';
}

function PackRow({ entry, active, disabled, onSelect }) {
  return (
    <button type="button" className={`admin-pack${active ? ' active' : ''}`} disabled={disabled} onClick={onSelect}>
      <span className="name">{entry.title}</span>
      <span className="label">
        {entry.minecraft} · {rowLoader(entry.loader)}
      </span>
      <span className={`admin-status label${entry.published ? ' on' : ''}`}>
        <span className="dot" />
        {statusOf(entry)}
      </span>
    </button>
  );
}

function PackHead({ details, busy, confirm, setConfirm, onDelete, onPublish }) {
  const { pack } = details;
  const mods = details.content.filter((c) => c.folder === 'mods').length;
  return (
    <div className="admin-head">
      <div className="min-w-0">
        <span className="label">
          {details.published ? <span className="acid">Опубликована</span> : 'Черновик'} · {pack.id}
        </span>
        <h1 className="admin-title">{pack.title}</h1>
        <div className="spec label">
          <span>Minecraft {pack.minecraft}</span>
          <span>{loaderName(pack.loader)}</span>
          <span>
            {mods} {plural(mods, 'мод', 'мода', 'модов')}
          </span>
        </div>
      </div>
      <div className="admin-actions">
        <DeleteConfirm confirm={confirm} setConfirm={setConfirm} disabled={busy} onDelete={onDelete} />
        <button type="button" className="btn btn-primary admin-publish" disabled={busy} onClick={onPublish}>
          <Icon name="cloud-arrow-up" className="me-2" />
          Опубликовать
        </button>
      </div>
    </div>
  );
}

// The pack author's panel, in the stage's place: the server's packs, one
// open pack with its content, and the work on them. Every action runs
// through one runner that owns the status line; `onTaskChange` gets true as
// each action starts and false as it ends, also after the panel closed, so
// the App root counts what still runs across panels.
export default function AdminPanel({ index, onPackChanged, onTaskChange = () => {} }) {
  const [packs, setPacks] = useState([]);
  const [selectedId, setSelectedId] = useState(null);
  const [details, setDetails] = useState(null);
  const [tab, setTab] = useState('content');
  const [busyLabel, setBusyLabel] = useState(null);
  const [progress, setProgress] = useState(null);
  const [error, setError] = useState(null);
  const [success, setSuccess] = useState(null);
  const [creating, setCreating] = useState(false);
  const [confirm, setConfirm] = useState(false);
  const [importState, setImportState] = useState(null);
  const [dragging, setDragging] = useState(false);

  const selectedRef = useRef(null);
  selectedRef.current = selectedId;
  const lastList = useRef(0);
  const busy = busyLabel !== null;

  const selectedRow = packs.find((p) => p.id === selectedId) ?? null;
  const pack = details?.pack ?? null;
  const dragMark = dragging && pack !== null;

  useEffect(() => subscribe('admin-progress', (payload) => setProgress(payload)), []);

  // Only the newest list answer counts; a failure keeps the list shown.
  const loadList = useCallback(async () => {
    const mine = ++lastList.current;
    try {
      const list = await admin.list();
      if (mine === lastList.current) setPacks(list);
    } catch (failure) {
      if (mine === lastList.current) setError(String(failure));
    }
  }, []);

  useEffect(() => {
    loadList();
  }, [index, loadList]);

  useEffect(() => {
    if (selectedId === null && packs.length > 0) setSelectedId(packs[0].id);
  }, [selectedId, packs]);

  // Only a local pack whose record reads can be opened.
  const selectedLocal = selectedRow ? selectedRow.local && !selectedRow.damaged : null;
  useEffect(() => {
    setDetails(null);
    setConfirm(false);
    if (selectedId === null || selectedLocal !== true) return undefined;
    let live = true;
    admin.get(selectedId).then(
      (loaded) => live && setDetails(loaded),
      (failure) => {
        if (!live) return;
        setDetails(null);
        setError(String(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [selectedId, selectedLocal]);

  // A failed reload closes the pack like a failed load; the runner shows why.
  const reloadDetails = useCallback(async () => {
    const id = selectedRef.current;
    if (id === null) return;
    let loaded;
    try {
      loaded = await admin.get(id);
    } catch (failure) {
      if (selectedRef.current === id) setDetails(null);
      throw failure;
    }
    if (selectedRef.current === id) setDetails(loaded);
  }, []);

  // Runs one action under `label`; a returned text is the success text.
  const run = useCallback(
    async (label, action) => {
      onTaskChange(true);
      setBusyLabel(label);
      setError(null);
      setSuccess(null);
      setProgress(null);
      try {
        const text = await action();
        if (typeof text === 'string') setSuccess(text);
      } catch (failure) {
        setError(String(failure));
      } finally {
        setBusyLabel(null);
        setProgress(null);
        onTaskChange(false);
      }
    },
    [onTaskChange],
  );

  const save = (edited) =>
    run('Сохраняю', async () => {
      await admin.save(edited);
      await reloadDetails();
    });

  const publish = () => {
    const { id } = pack;
    run('Публикую', async () => {
      await admin.publish(id);
      await onPackChanged();
      await loadList();
      await reloadDetails();
      return 'Опубликовано. Друзья увидят изменения при запуске лаунчера или по кнопке обновления.';
    });
  };

  const remove = () => {
    const row = selectedRow;
    if (!row) return;
    run('Удаляю', async () => {
      await admin.deletePack(row.id);
      // The old list must not offer the deleted row as the next first entry.
      setPacks((list) => list.filter((p) => p.id !== row.id));
      setSelectedId(null);
      await onPackChanged();
      await loadList();
      return `Сборка «${row.title}» удалена`;
    });
  };

  const create = (title, minecraft, loader) =>
    run('Создаю сборку', async () => {
      const made = await admin.create(title, minecraft, loader);
      setCreating(false);
      await loadList();
      setSelectedId(made.id);
      setTab('content');
      return `Сборка «${made.title}» создана. Добавь моды и опубликуй.`;
    });

  const addFiles = (files) => {
    const id = pack?.id;
    if (!id || files.length === 0) return;
    const n = files.length;
    run(`Добавляю ${n} ${plural(n, 'файл', 'файла', 'файлов')}`, async () => {
      const failures = [];
      for (const file of files) {
        try {
          await admin.addFile(id, file);
        } catch (failure) {
          failures.push(String(failure));
        }
      }
      // A failed reload must not hide which files were refused.
      try {
        await reloadDetails();
      } catch (failure) {
        failures.push(String(failure));
      }
      if (failures.length > 0) throw failures.join('\n');
      return `Добавлено: ${files.map((f) => f.name).join(', ')}`;
    });
  };

  const startImport = async () => {
    if (!pack) return;
    try {
      const path = await shell.dialog.chooseFolder(FOLDER_DIALOG_TITLE);
      if (typeof path !== 'string' || path === '') return;
      const entries = await admin.scan(path);
      setImportState({ source: path, entries });
    } catch (failure) {
      setError(String(failure));
    }
  };

  const doImport = (names) => {
    if (!pack || !importState) return;
    const { id } = pack;
    const { source } = importState;
    setImportState(null);
    run('Копирую из папки', async () => {
      await admin.importFolder(id, source, names);
      await reloadDetails();
      return `Импортировано: ${names.join(', ')}`;
    });
  };

  const removeItem = (path) =>
    run('Удаляю', async () => {
      await admin.remove(pack.id, path);
      await reloadDetails();
    });

  const addProject = (hit) =>
    run(`Скачиваю ${hit.title}`, async () => {
      const added = await admin.addProject(pack.id, hit.projectId);
      await reloadDetails();
      return `Добавлено: ${added.join(', ')}`;
    });

  const setRule = (name, rule) => save({ ...pack, rules: { ...pack.rules, [name]: rule } });

  const hide = () => (error !== null ? setError(null) : setSuccess(null));
  const status = (
    <StatusLine busyLabel={busyLabel} progress={progress} error={error} success={success} onHide={hide} />
  );

  const dropTarget = pack
    ? {
        onDragEnter: (e) => {
          e.preventDefault();
          setDragging(true);
        },
        onDragOver: (e) => {
          e.preventDefault();
          setDragging(true);
        },
        onDragLeave: (e) => {
          if (!e.currentTarget.contains(e.relatedTarget)) setDragging(false);
        },
        onDrop: (e) => {
          e.preventDefault();
          setDragging(false);
          addFiles([...(e.dataTransfer?.files ?? [])]);
        },
      }
    : {};

  let body;
  if (selectedRow?.damaged) {
    // Still the author's own work on this computer: a delete takes it all,
    // so the view says so rather than offering it as a server row.
    body = (
      <>
        {status}
        <div className="admin-empty admin-damaged">
          <span className="label">Сборка · {selectedRow.id}</span>
          <h1 className="admin-title">{selectedRow.title}</h1>
          <p className="muted">Описание этой сборки не читается, поэтому открыть её нельзя:</p>
          <p className="admin-damage" role="alert">
            {selectedRow.damaged}
          </p>
          <p className="muted">
            Исправь этот файл и нажми «Проверить снова». Удаление сотрёт всю папку сборки на этом компьютере — её моды
            и настройки{selectedRow.published ? ' — и уберёт её с сервера' : ''}.
          </p>
          <div className="d-flex gap-2">
            <button type="button" className="btn btn-sm btn-outline-light" disabled={busy} onClick={loadList}>
              Проверить снова
            </button>
            <DeleteConfirm confirm={confirm} setConfirm={setConfirm} disabled={busy} onDelete={remove} />
          </div>
        </div>
      </>
    );
  } else if (selectedRow && !selectedRow.local) {
    body = (
      <>
        {status}
        <div className="admin-empty">
          <span className="label">Сборка</span>
          <h1 className="admin-title">{selectedRow.title}</h1>
          <p className="muted">
            Её опубликовали не из этой панели (например, через packer), поэтому здесь её можно только удалить.
          </p>
          <DeleteConfirm confirm={confirm} setConfirm={setConfirm} disabled={busy} onDelete={remove} />
        </div>
      </>
    );
  } else if (!selectedRow) {
    body = (
      <>
        {status}
        <div className="admin-empty">
          <span className="label">Панель админа</span>
          <h1 className="admin-title">Собери сборку</h1>
          <p className="muted">
            Создай сборку, добавь моды с Modrinth или перетащи свои, импортируй настройки и текстуры из папки
            .minecraft — и опубликуй. Друзья увидят её у себя в лаунчере.
          </p>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => setCreating(true)}>
            <Icon name="plus-lg" className="me-2" />
            Новая сборка
          </button>
        </div>
      </>
    );
  } else if (details) {
    body = (
      <>
        <PackHead
          details={details}
          busy={busy}
          confirm={confirm}
          setConfirm={setConfirm}
          onDelete={remove}
          onPublish={publish}
        />
        {status}
        <div className="admin-tabs" role="tablist" aria-label="Разделы сборки">
          {TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={tab === t.id}
              className={tab === t.id ? 'active' : ''}
              onClick={() => setTab(t.id)}
            >
              {t.text}
            </button>
          ))}
        </div>
        {tab === 'content' && (
          <ContentTab
            details={details}
            busy={busy}
            onImport={startImport}
            onFiles={addFiles}
            onRule={setRule}
            onRemove={removeItem}
          />
        )}
        {tab === 'modrinth' && <ModrinthTab pack={details.pack} busy={busy} onAdd={addProject} />}
        {tab === 'settings' && <DescriptionForm pack={details.pack} busy={busy} onSave={save} />}
      </>
    );
  } else if (error !== null) {
    body = status;
  } else {
    body = <p className="muted">Загружаю…</p>;
  }

  return (
    <div className="admin">
      <aside className="admin-side">
        <div className="admin-side-head">
          <span className="label">Сборки</span>
          <button type="button" className="btn btn-sm btn-primary" disabled={busy} onClick={() => setCreating(true)}>
            <Icon name="plus-lg" className="me-1" />
            Новая
          </button>
        </div>
        <div className="admin-packs">
          {packs.length === 0 ? (
            <p className="muted px-3 py-3">Сборок пока нет — создай первую</p>
          ) : (
            packs.map((entry) => (
              <PackRow
                key={entry.id}
                entry={entry}
                active={entry.id === selectedId}
                disabled={busy}
                onSelect={() => setSelectedId(entry.id)}
              />
            ))
          )}
        </div>
        <IndexForm index={index} disabled={busy} onSaved={onPackChanged} onError={setError} />
      </aside>
      <section className={`admin-main${dragMark ? ' dragging' : ''}`} {...dropTarget}>
        {body}
        {dragMark && <div className="admin-drop">Отпусти, чтобы добавить моды, текстуры или шейдеры</div>}
      </section>
      <NewPackDrawer
        open={creating}
        busy={busy}
        progress={progress}
        onClose={() => setCreating(false)}
        onCreate={create}
      />
      <ImportDrawer state={importState} busy={busy} onClose={() => setImportState(null)} onImport={doImport} />
    </div>
  );
}
