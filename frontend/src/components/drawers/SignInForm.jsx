import { useState } from 'react';

import { player } from '../../api.js';

// Sign-in or registration with an invite code on the pack's server. The
// server judges the nickname; the form only compares the two passwords.
export default function SignInForm({ serverUrl, onDone }) {
  const [mode, setMode] = useState('login');
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [invite, setInvite] = useState('');
  const [error, setError] = useState(null);
  const [busy, setBusy] = useState(false);
  const registering = mode === 'register';

  const submit = async (event) => {
    event.preventDefault();
    if (registering && password !== repeat) {
      setError('Пароли не совпадают');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const view = registering
        ? await player.accountRegister(username, password, invite)
        : await player.accountLogin(username, password);
      setPassword('');
      setRepeat('');
      onDone(view);
    } catch (failure) {
      setError(String(failure));
    } finally {
      setBusy(false);
    }
  };

  const modeButton = (value, label) => (
    <button
      type="button"
      className={`btn ${mode === value ? 'btn-primary active' : 'btn-outline-light'}`}
      aria-pressed={mode === value}
      onClick={() => setMode(value)}
    >
      {label}
    </button>
  );

  let submitLabel = registering ? 'Создать аккаунт' : 'Войти';
  if (busy) submitLabel = 'Секунду…';

  return (
    <form className="sign-in-form d-flex flex-column gap-3" onSubmit={submit}>
      <div className="btn-group w-100" role="group" aria-label="Вход или регистрация">
        {modeButton('login', 'Вход')}
        {modeButton('register', 'Регистрация')}
      </div>
      <div>
        <label className="form-label" htmlFor="auth-username">
          Ник
        </label>
        <input
          id="auth-username"
          className="form-control"
          required
          maxLength={16}
          spellCheck={false}
          autoComplete="username"
          value={username}
          onChange={(e) => setUsername(e.target.value.trim())}
        />
        {registering && <div className="form-text">Латиница, цифры и _, от 3 до 16 символов. Сменить потом нельзя.</div>}
      </div>
      <div>
        <label className="form-label" htmlFor="auth-password">
          Пароль
        </label>
        <input
          id="auth-password"
          type="password"
          className="form-control"
          required
          autoComplete={registering ? 'new-password' : 'current-password'}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </div>
      {registering && (
        <>
          <div>
            <label className="form-label" htmlFor="auth-repeat">
              Пароль ещё раз
            </label>
            <input
              id="auth-repeat"
              type="password"
              className="form-control"
              required
              autoComplete="new-password"
              value={repeat}
              onChange={(e) => setRepeat(e.target.value)}
            />
          </div>
          <div>
            <label className="form-label" htmlFor="auth-invite">
              Код приглашения
            </label>
            <input
              id="auth-invite"
              className="form-control"
              spellCheck={false}
              placeholder="Если админ его выдал"
              value={invite}
              onChange={(e) => setInvite(e.target.value)}
            />
          </div>
        </>
      )}
      {error !== null && (
        <div className="form-error" role="alert">
          {error}
        </div>
      )}
      <button type="submit" className="btn btn-primary" disabled={busy}>
        {submitLabel}
      </button>
      <div className="label server-line text-truncate">Сервер: {serverUrl}</div>
    </form>
  );
}
