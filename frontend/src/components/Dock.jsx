import { useRef } from 'react';

import { formatDuration, formatGb } from '../lib/format.js';
import { nextSpeed, progressDisplay } from '../lib/progress.js';
import Icon from './Icon.jsx';

// The download speed, updated once for every new progress value (not for
// every render, which would also count the clock's ticks).
function useDownloadSpeed(progress) {
  const state = useRef({ seen: undefined, speed: { sample: null, speed: 0 } });
  if (state.current.seen !== progress) {
    state.current = { seen: progress, speed: nextSpeed(state.current.speed, progress, performance.now()) };
  }
  return Math.max(0, state.current.speed.speed);
}

export function AccountCell({ account, avatar, onOpen }) {
  let picture = <Icon name="person-circle" className="avatar-icon" />;
  if (account) {
    picture = avatar ? <img className="avatar" src={avatar} alt="" /> : <span className="avatar avatar-empty" aria-hidden="true" />;
  }
  return (
    <button type="button" className="cell cell-button account-cell" title="Аккаунт и скин" onClick={onOpen}>
      {picture}
      <span className="d-flex flex-column gap-1 min-w-0">
        <span className="label">{account ? 'Аккаунт' : 'Нет входа'}</span>
        <span className="cell-value text-truncate">{account ? account.name : 'Войти'}</span>
      </span>
    </button>
  );
}

function StatusCell({ display, progress, running, now, gameStartedAt, idleHint }) {
  if (display) {
    return (
      <div className="cell">
        <div className="status-line">
          {display.ratio !== null && (
            <span className="percent">
              {Math.floor(display.ratio * 100)}
              <small>%</small>
            </span>
          )}
          <div className="d-flex flex-column min-w-0">
            <span className="status-text">{progress.text}</span>
            <span className="status-text label">{display.detail}</span>
          </div>
        </div>
      </div>
    );
  }
  if (running) {
    return (
      <div className="cell">
        <div className="status-line">
          <span className="percent">{formatDuration(Math.max(0, now - gameStartedAt))}</span>
          <span className="label">В игре</span>
        </div>
      </div>
    );
  }
  return (
    <div className="cell">
      <span className="label">Статус</span>
      <span className="status-text">{idleHint}</span>
    </div>
  );
}

function ActionButton({ busy, running, canPlay, onPlay, onCancel, onKill }) {
  if (busy) {
    return (
      <button type="button" className="play btn btn-outline-light" onClick={onCancel}>
        Отмена
        <Icon name="x-lg" />
      </button>
    );
  }
  if (running) {
    return (
      <button type="button" className="play btn btn-outline-danger" onClick={onKill}>
        Закрыть игру
        <Icon name="stop-fill" />
      </button>
    );
  }
  return (
    <button type="button" className="play btn btn-primary" disabled={!canPlay} onClick={onPlay}>
      Играть
      <Icon name="arrow-right" />
    </button>
  );
}

export default function Dock({
  accountSlot,
  nickname,
  nicknameInvalid,
  onNicknameChange,
  ramMb,
  onRamClick,
  busy,
  progress,
  gameStartedAt,
  now,
  canPlay,
  idleHint,
  consoleOpen,
  consoleAlert,
  onToggleConsole,
  onPlay,
  onCancel,
  onKill,
}) {
  const speed = useDownloadSpeed(progress);
  const display = busy && progress ? progressDisplay(progress, speed) : null;
  const running = gameStartedAt !== null && gameStartedAt !== undefined;
  const width = display?.ratio == null ? 0 : Math.min(100, display.ratio * 100);
  return (
    <footer className="dock">
      {busy && (
        <div className={`progress${display?.ratio == null ? ' indeterminate' : ''}`} role="progressbar" aria-label="Подготовка игры">
          <div className="progress-bar" style={{ width: `${width}%` }} />
        </div>
      )}
      {accountSlot ?? (
        <label className={`cell${nicknameInvalid ? ' invalid' : ''}`}>
          <span className="label">Игрок</span>
          <input
            className="nick-input cell-value"
            type="text"
            value={nickname}
            placeholder="Ваш ник"
            maxLength={16}
            spellCheck={false}
            disabled={busy}
            onChange={(e) => onNicknameChange(e.target.value.trim())}
          />
        </label>
      )}
      <button type="button" className="cell cell-button" title="Изменить в настройках" onClick={onRamClick}>
        <span className="label">Память</span>
        <span className="cell-value">{formatGb(ramMb)}</span>
      </button>
      <StatusCell
        display={display}
        progress={progress}
        running={running}
        now={now}
        gameStartedAt={gameStartedAt}
        idleHint={idleHint}
      />
      <button
        type="button"
        className={`console-toggle${consoleOpen ? ' active' : ''}${consoleAlert ? ' alert' : ''}`}
        title="Консоль игры"
        aria-label="Консоль игры"
        onClick={onToggleConsole}
      >
        <Icon name="terminal" />
      </button>
      <ActionButton busy={busy} running={running} canPlay={canPlay} onPlay={onPlay} onCancel={onCancel} onKill={onKill} />
    </footer>
  );
}
