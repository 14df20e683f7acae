import { useEffect, useRef, useState } from 'react';

import { admin } from '../../api.js';

const SAVED_MS = 2000;

// The name and ticker message of the whole pack index, saved to the server
// outside the panel's runner.
export default function IndexForm({ index, disabled, onSaved, onError }) {
  const [name, setName] = useState(index?.name ?? '');
  const [message, setMessage] = useState(index?.message ?? '');
  const [saved, setSaved] = useState(false);
  const timer = useRef(null);

  useEffect(() => setName(index?.name ?? ''), [index?.name]);
  useEffect(() => setMessage(index?.message ?? ''), [index?.message]);
  useEffect(() => () => clearTimeout(timer.current), []);

  const submit = async (event) => {
    event.preventDefault();
    try {
      await admin.setMeta(name, message);
      await onSaved();
      setSaved(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setSaved(false), SAVED_MS);
    } catch (failure) {
      onError(String(failure));
    }
  };

  return (
    <form className="admin-meta" onSubmit={submit}>
      <span className="label">Для всех сборок</span>
      <input
        type="text"
        className="form-control form-control-sm"
        aria-label="Название в шапке"
        placeholder="Название в шапке"
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
      <textarea
        className="form-control form-control-sm"
        rows={3}
        aria-label="Сообщение в бегущей строке"
        placeholder="Сообщение в бегущей строке, каждая строка — отдельный пункт"
        value={message}
        onChange={(e) => setMessage(e.target.value)}
      />
      <button type="submit" className="btn btn-sm btn-outline-secondary" disabled={disabled}>
        {saved ? 'Сохранено' : 'Сохранить'}
      </button>
    </form>
  );
}
