import { useEffect, useState } from 'react';

import { ramFieldText, ramFromField } from './tables.js';

// The pack's own description for its players; edits a working copy that the
// pack replaces whenever it changes, handed back whole on "Сохранить".
export default function DescriptionForm({ pack, busy, onSave }) {
  const [draft, setDraft] = useState(pack);
  const [ram, setRam] = useState(ramFieldText(pack.recommendedRamMb));

  useEffect(() => {
    setDraft(pack);
    setRam(ramFieldText(pack.recommendedRamMb));
  }, [pack]);

  const set = (key) => (e) => setDraft((d) => ({ ...d, [key]: e.target.value }));

  return (
    <form
      className="admin-form"
      onSubmit={(e) => {
        e.preventDefault();
        onSave(draft);
      }}
    >
      <div>
        <label className="form-label" htmlFor="pack-title">
          Название
        </label>
        <input id="pack-title" type="text" className="form-control" required value={draft.title ?? ''} onChange={set('title')} />
      </div>
      <div>
        <label className="form-label" htmlFor="pack-description">
          Описание для друзей
        </label>
        <textarea
          id="pack-description"
          className="form-control"
          rows={3}
          placeholder="Что за сборка и во что играем"
          value={draft.description ?? ''}
          onChange={set('description')}
        />
      </div>
      <div>
        <label className="form-label" htmlFor="pack-server">
          Адрес сервера
        </label>
        <input
          id="pack-server"
          type="text"
          className="form-control"
          spellCheck={false}
          placeholder="play.example.org:25565 — когда появится"
          value={draft.server ?? ''}
          onChange={set('server')}
        />
        <div className="form-text">Лаунчер покажет онлайн и сам зайдёт на сервер.</div>
      </div>
      <div>
        <label className="form-label" htmlFor="pack-ram">
          Рекомендуемая память, ГБ
        </label>
        <input
          id="pack-ram"
          type="number"
          className="form-control"
          min={1}
          max={32}
          step={0.5}
          placeholder="4"
          value={ram}
          onChange={(e) => {
            const text = e.target.value;
            setRam(text);
            setDraft((d) => ({ ...d, recommendedRamMb: ramFromField(text) }));
          }}
        />
      </div>
      <div className="d-flex align-items-center gap-3">
        <button type="submit" className="btn btn-primary" disabled={busy}>
          Сохранить
        </button>
        <span className="form-text m-0">Друзья увидят изменения после публикации</span>
      </div>
    </form>
  );
}
