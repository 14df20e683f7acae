import { dragRegion, shell } from '../api.js';
import Icon from './Icon.jsx';

// The four squares of the brand mark.
export function LogoMark() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <rect x="0" y="0" width="6" height="6" fill="#ecebe6" />
      <rect x="8" y="0" width="6" height="6" fill="#ecebe6" opacity=".35" />
      <rect x="0" y="8" width="6" height="6" fill="#ecebe6" opacity=".35" />
      <rect x="8" y="8" width="6" height="6" fill="#d4ff3c" />
    </svg>
  );
}

export function Wordmark({ packName }) {
  return (
    <div className="wordmark passive">
      <LogoMark />
      <span>{packName ?? 'Brakmoor'}</span>
      <span className="label">/ Arvolet</span>
    </div>
  );
}

// The window is frameless: these are its only minimise and close buttons.
export function WindowControls() {
  return (
    <div className="window-controls">
      <button type="button" title="Свернуть" aria-label="Свернуть" onClick={() => shell.window.minimize().catch(() => {})}>
        <Icon name="dash-lg" />
      </button>
      <button
        type="button"
        className="close"
        title="Закрыть"
        aria-label="Закрыть"
        onClick={() => shell.window.close().catch(() => {})}
      >
        <Icon name="x-lg" />
      </button>
    </div>
  );
}

// `state` is {kind: 'none' | 'loading' | 'online' | 'offline', status?}.
export function ServerState({ server, state, offline }) {
  if (offline) {
    return (
      <div className="server-state passive">
        <span className="dot off" />
        <span>Нет связи с хостингом — сохранённая копия сборки</span>
      </div>
    );
  }
  if (!server) return null;
  const online = state.kind === 'online';
  const dot = online ? 'on' : state.kind === 'offline' ? 'off' : 'wait';
  return (
    <div className="server-state passive" title={online ? state.status.version : undefined}>
      <span className={`dot ${dot}`} />
      <span>{server}</span>
      {online && (
        <span className="muted">
          {state.status.online}/{state.status.max} в игре · {state.status.latencyMs} мс
        </span>
      )}
      {state.kind === 'offline' && <span className="muted">Сервер не отвечает</span>}
    </div>
  );
}

const clockText = (now) => new Date(now).toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit' });

export default function TopBar({
  packName,
  server,
  serverState,
  offline,
  now,
  busy,
  onReload,
  onOpenFolder,
  onOpenSettings,
  isAdmin,
  adminOpen,
  onToggleAdmin,
}) {
  return (
    <header className="topbar" {...dragRegion}>
      <Wordmark packName={packName} />
      <div className="passive d-flex flex-grow-1 justify-content-center min-w-0">
        <ServerState server={server} state={serverState} offline={offline} />
      </div>
      <span className="label passive">{clockText(now)}</span>
      <div className="d-flex align-items-center">
        {isAdmin && (
          <button
            type="button"
            className={`tool-text${adminOpen ? ' active' : ''}`}
            title={adminOpen ? 'Вернуться к игре' : 'Панель админа: сборки'}
            onClick={onToggleAdmin}
          >
            <Icon name={adminOpen ? 'arrow-left' : 'hammer'} className="me-2" />
            {adminOpen ? 'К игре' : 'Панель'}
          </button>
        )}
        <button type="button" className="tool" title="Обновить сборку" disabled={busy} onClick={onReload}>
          <Icon name="arrow-clockwise" />
        </button>
        <button type="button" className="tool" title="Папка игры" onClick={onOpenFolder}>
          <Icon name="folder2-open" />
        </button>
        <button type="button" className="tool" title="Настройки" onClick={onOpenSettings}>
          <Icon name="sliders2" />
        </button>
      </div>
      <WindowControls />
    </header>
  );
}
