import { useRef } from 'react';

import { formatBytes, plural } from '../../lib/format.js';
import Icon from '../Icon.jsx';
import { FOLDERS, RULES } from './tables.js';

const filesText = (n) => `${n} ${plural(n, 'файл', 'файла', 'файлов')} · `;

// A content item's picture: the project's icon, else the folder's placeholder.
export function ContentIcon({ url, placeholder }) {
  if (url) return <img className="content-icon" src={url} alt="" loading="lazy" />;
  return (
    <span className="content-icon placeholder-icon">
      <Icon name={placeholder} />
    </span>
  );
}

function EntryRow({ entry, busy, onRule }) {
  const rules = RULES.filter((r) => entry.dir || !r.foldersOnly);
  return (
    <div className={`entry-row${entry.rule === 'skip' ? ' skipped' : ''}`}>
      <Icon name={entry.dir ? 'folder2' : 'file-earmark'} />
      <span className="entry-name" title={entry.name}>
        {entry.name}
      </span>
      <span className="label">
        {entry.dir && filesText(entry.files)}
        {formatBytes(entry.size)}
      </span>
      <select
        className="form-select form-select-sm"
        aria-label={`Правило для ${entry.name}`}
        disabled={busy}
        value={entry.rule}
        onChange={(e) => onRule(entry.name, e.target.value)}
      >
        {rules.map((r) => (
          <option key={r.id} value={r.id}>
            {r.text}
          </option>
        ))}
      </select>
    </div>
  );
}

function ContentRow({ item, placeholder, busy, onRemove }) {
  const m = item.modrinth;
  return (
    <div className="content-row">
      <ContentIcon url={m?.iconUrl} placeholder={placeholder} />
      <div className="min-w-0">
        <div className="title">{m?.title ?? item.name}</div>
        <div className="label text-truncate">
          {m ? `Modrinth · ${m.version}` : 'Свой файл'} · {item.name}
        </div>
      </div>
      <span className="label">{formatBytes(item.size)}</span>
      <button
        type="button"
        className="btn btn-sm btn-outline-secondary icon-only"
        title="Убрать из сборки"
        aria-label={`Убрать ${item.name}`}
        disabled={busy}
        onClick={() => onRemove(item.path)}
      >
        <Icon name="x-lg" />
      </button>
    </div>
  );
}

// The tab "Содержимое": the pack's top-level entries with their rules and
// its mods, resource packs and shader packs.
export default function ContentTab({ details, busy, onImport, onFiles, onRule, onRemove }) {
  const chooser = useRef(null);
  return (
    <div>
      <div className="d-flex align-items-center gap-2 mb-4">
        <button type="button" className="btn btn-sm btn-outline-secondary" disabled={busy} onClick={onImport}>
          <Icon name="folder-symlink" className="me-2" />
          Импорт из папки .minecraft
        </button>
        <button
          type="button"
          className="btn btn-sm btn-outline-secondary"
          disabled={busy}
          onClick={() => chooser.current?.click()}
        >
          <Icon name="upload" className="me-2" />
          Добавить файлы
        </button>
        <input
          ref={chooser}
          type="file"
          multiple
          accept=".jar,.zip"
          hidden
          data-testid="admin-files"
          onChange={(e) => {
            const files = [...(e.target.files ?? [])];
            e.target.value = '';
            onFiles(files);
          }}
        />
        <span className="label">или перетащи .jar и .zip сюда</span>
      </div>
      <section className="admin-block">
        <div className="admin-block-head">
          <span className="label">Что раздаём друзьям</span>
          <span className="label">Правило</span>
        </div>
        {details.entries.length === 0 ? (
          <p className="muted py-3">Пусто — добавь моды или импортируй папку</p>
        ) : (
          details.entries.map((entry) => <EntryRow key={entry.name} entry={entry} busy={busy} onRule={onRule} />)
        )}
      </section>
      {FOLDERS.map((folder) => {
        const items = details.content.filter((c) => c.folder === folder.id);
        if (items.length === 0) return null;
        return (
          <section key={folder.id} className="admin-block">
            <div className="admin-block-head">
              <span className="label">
                {folder.title} · {items.length}
              </span>
            </div>
            {items.map((item) => (
              <ContentRow key={item.path} item={item} placeholder={folder.icon} busy={busy} onRemove={onRemove} />
            ))}
          </section>
        );
      })}
    </div>
  );
}
