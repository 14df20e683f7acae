import { useCallback, useEffect, useRef, useState } from 'react';

import { admin } from '../../api.js';
import { formatDownloads } from '../../lib/format.js';
import Icon from '../Icon.jsx';
import { ContentIcon } from './ContentTab.jsx';
import { SEARCH_KINDS, loaderName } from './tables.js';

// The tab "Modrinth": search for what fits the pack and add it with its
// required dependencies. Searches run outside the panel's runner; only the
// newest one's answer is shown.
export default function ModrinthTab({ pack, busy, onAdd }) {
  const [query, setQuery] = useState('');
  const [kind, setKind] = useState('mod');
  const [results, setResults] = useState(null);
  const [error, setError] = useState(null);
  const [searching, setSearching] = useState(false);
  const last = useRef(0);

  const search = useCallback(
    async (text, kindId) => {
      const mine = ++last.current;
      setSearching(true);
      setError(null);
      try {
        const hits = await admin.search(pack.id, text, kindId);
        if (mine === last.current) setResults(hits);
      } catch (failure) {
        if (mine === last.current) setError(String(failure));
      } finally {
        if (mine === last.current) setSearching(false);
      }
    },
    [pack.id],
  );

  useEffect(() => {
    search('', kind);
  }, [search, kind]);

  const inPack = new Set(Object.values(pack.modrinth ?? {}).map((f) => f.projectId));

  return (
    <div>
      <form
        className="d-flex flex-wrap align-items-center gap-2 mb-3"
        onSubmit={(e) => {
          e.preventDefault();
          search(query, kind);
        }}
      >
        <div className="btn-group" role="group" aria-label="Что ищем">
          {SEARCH_KINDS.map((k) => (
            <button
              key={k.id}
              type="button"
              className={`btn btn-sm ${kind === k.id ? 'btn-primary' : 'btn-outline-secondary'}`}
              aria-pressed={kind === k.id}
              onClick={() => setKind(k.id)}
            >
              {k.text}
            </button>
          ))}
        </div>
        <input
          type="search"
          className="form-control form-control-sm flex-grow-1"
          style={{ minWidth: 200, width: 'auto' }}
          aria-label="Поиск"
          spellCheck={false}
          placeholder={`Поиск под Minecraft ${pack.minecraft}`}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <button type="submit" className="btn btn-sm btn-outline-secondary" aria-label="Искать">
          <Icon name="search" />
        </button>
      </form>
      <p className="muted">
        Показываю только то, что подходит к Minecraft {pack.minecraft}
        {kind === 'mod' && ` и ${loaderName(pack.loader)}`}. Обязательные зависимости добавятся сами.
      </p>
      {error !== null && (
        <div className="admin-status-line error" role="alert">
          <Icon name="exclamation-triangle" />
          <span>{error}</span>
        </div>
      )}
      {searching && <p className="muted">Ищу…</p>}
      {!searching && Array.isArray(results) && results.length === 0 && <p className="muted">Ничего не нашлось</p>}
      {!searching &&
        (results ?? []).map((hit) => (
          <div key={hit.projectId} className="hit-row">
            <ContentIcon url={hit.iconUrl} placeholder="box" />
            <div className="min-w-0">
              <div className="title">{hit.title}</div>
              <div className="hit-desc">{hit.description}</div>
            </div>
            <span className="label">{formatDownloads(hit.downloads)}</span>
            <div>
              {hit.added || inPack.has(hit.projectId) ? (
                <span className="label acid">
                  <Icon name="check2" className="me-1" />В сборке
                </span>
              ) : (
                <button type="button" className="btn btn-sm btn-outline-secondary" disabled={busy} onClick={() => onAdd(hit)}>
                  Добавить
                </button>
              )}
            </div>
          </div>
        ))}
    </div>
  );
}
