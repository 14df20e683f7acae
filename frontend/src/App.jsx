import { Suspense, lazy, useCallback, useEffect, useRef, useState } from 'react';

import { admin, dragRegion, isCancelled, loadPackResult, needsSignIn, player, shell, subscribe } from './api.js';
import Dock, { AccountCell } from './components/Dock.jsx';
import EmptyState from './components/EmptyState.jsx';
import Notices from './components/Notices.jsx';
import { Hero, ProfileTabs, StageBackdrop } from './components/Stage.jsx';
import Ticker from './components/Ticker.jsx';
import TopBar, { WindowControls, Wordmark } from './components/TopBar.jsx';
import AccountDrawer from './components/drawers/AccountDrawer.jsx';
import ConsoleDrawer from './components/drawers/ConsoleDrawer.jsx';
import SettingsDrawer from './components/drawers/SettingsDrawer.jsx';
import useAccount from './hooks/useAccount.js';
import useClock from './hooks/useClock.js';
import useProfileBackground from './hooks/useProfileBackground.js';
import useSelfUpdate from './hooks/useSelfUpdate.js';
import useServerStatus from './hooks/useServerStatus.js';
import { createConsoleLines } from './lib/consoleLines.js';
import { checkNickname, isNewerVersion } from './lib/format.js';

// Only administrators open the panel: players never load its code.
const AdminPanel = lazy(() => import('./components/admin/AdminPanel.jsx'));

const NICKNAME_SAVE_DELAY_MS = 400;

const FIRST_PROGRESS = { stage: 'start', text: 'Подготовка', done: 0, total: 0, doneBytes: 0, totalBytes: 0 };

const ignore = () => {};

// The three start-up calls failed: without settings there is no main screen,
// but the window stays movable and closable and the call can be retried.
function StartupFailure({ text, onRetry }) {
  return (
    <div className="shell">
      <header className="topbar" {...dragRegion}>
        <Wordmark packName={null} />
        <WindowControls />
      </header>
      <main className="stage">
        <StageBackdrop seed="brakmoor" image={null} />
        <Notices notices={[{ kind: 'error', text, action: { label: 'Повторить', onClick: onRetry } }]} />
      </main>
      <div className="grain" aria-hidden="true" />
    </div>
  );
}

function updateNotice(update) {
  if (update.phase === 'installing') {
    const percent = update.ratio === null ? '' : ` — ${Math.round(update.ratio * 100)}%`;
    return { kind: 'info', text: `Обновляю лаунчер до ${update.version}${percent}. Он перезапустится сам.` };
  }
  if (update.phase === 'failed') {
    return { kind: 'warn', text: `Не удалось обновить лаунчер до ${update.version}: ${update.text}` };
  }
  return null;
}

export default function App() {
  const [settings, setSettings] = useState(null);
  const [system, setSystem] = useState(null);
  const [startupError, setStartupError] = useState(null);
  const [packResult, setPackResult] = useState(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState(null);
  const [gameStartedAt, setGameStartedAt] = useState(null);
  const [error, setError] = useState(null);
  // What the start found wrong in the kept files (a damaged settings.json, a
  // dropped sign-in): shown until the player hides each one.
  const [startNotices, setStartNotices] = useState([]);
  // The console's lines live in a store of their own: a batch re-renders the
  // console, not the page.
  const [consoleLines] = useState(() => createConsoleLines());
  const [consoleOpen, setConsoleOpen] = useState(false);
  const [consoleAlert, setConsoleAlert] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [accountOpen, setAccountOpen] = useState(false);
  const [nicknameTouched, setNicknameTouched] = useState(false);
  const [isAdmin, setIsAdmin] = useState(false);
  const [adminOpen, setAdminOpen] = useState(false);
  const [adminBusy, setAdminBusy] = useState(false);

  // What the asynchronous flows read when they run, not when they were made.
  const settingsRef = useRef(null);
  const saveTimer = useRef(null);
  const userKilled = useRef(false);
  const lastLoad = useRef(0);
  // Panel actions outlive the panel that started them (a publish goes on
  // after "К игре"), so they are counted here rather than in the panel.
  const adminTasks = useRef(0);
  const adminTaskChange = useCallback((started) => {
    adminTasks.current += started ? 1 : -1;
    setAdminBusy(adminTasks.current > 0);
  }, []);

  const startUp = useCallback(() => {
    setStartupError(null);
    Promise.all([player.getSettings(), player.systemInfo(), player.isGameRunning()]).then(
      ([loadedSettings, info, running]) => {
        settingsRef.current = loadedSettings;
        setSettings(loadedSettings);
        setSystem(info);
        if (running) setGameStartedAt((at) => at ?? Date.now());
        player.startupNotices().then((texts) => {
          if (Array.isArray(texts) && texts.length > 0) setStartNotices(texts);
        }, ignore);
      },
      (failure) => setStartupError(String(failure)),
    );
  }, []);

  // Only the newest load's answer counts: an older one that arrives last
  // would otherwise show a pack the backend no longer holds.
  const loadPack = useCallback(async () => {
    const load = ++lastLoad.current;
    setLoading(true);
    const result = await loadPackResult();
    if (load !== lastLoad.current) return;
    setPackResult(result);
    setLoading(false);
  }, []);

  useEffect(() => {
    startUp();
    loadPack();
    const ends = [
      subscribe('progress', (payload) => setProgress(payload)),
      subscribe('game-log', (batch) => consoleLines.append(batch)),
      subscribe('game-state', ({ running, exitCode }) => {
        if (running) {
          setGameStartedAt(Date.now());
          return;
        }
        setGameStartedAt(null);
        if (!userKilled.current && exitCode !== null && exitCode !== undefined && exitCode !== 0) {
          setError(`Игра завершилась с ошибкой (код ${exitCode}). Подробности в консоли.`);
          setConsoleAlert(true);
          setConsoleOpen(true);
        }
      }),
    ];
    const onKey = (event) => {
      if (event.key !== 'Escape') return;
      setSettingsOpen(false);
      setConsoleOpen(false);
      setAccountOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      ends.forEach((end) => end());
      window.removeEventListener('keydown', onKey);
      clearTimeout(saveTimer.current);
    };
  }, [startUp, loadPack, consoleLines]);

  // Every settings change: shown at once, saved now or 400 ms after the
  // last of a burst. Resolves when an immediate save has answered.
  const change = useCallback((next, atOnce = false) => {
    settingsRef.current = next;
    setSettings(next);
    clearTimeout(saveTimer.current);
    saveTimer.current = null;
    const save = () => player.saveSettings(next).catch((failure) => setError(String(failure)));
    if (atOnce) return save();
    saveTimer.current = setTimeout(() => {
      saveTimer.current = null;
      save();
    }, NICKNAME_SAVE_DELAY_MS);
    return Promise.resolve();
  }, []);

  // Until the start-up calls answer, the frame and a loading stage are
  // painted at once, in the same places as the main screen's, so the
  // heading stays where it is when the answers fill the screen in. Nothing
  // that reads or changes the settings is shown yet, and no profile is.
  const starting = settings === null || system === null;
  const index = packResult?.index ?? null;
  const authUrl = index?.auth?.url ?? null;
  const profiles = index?.profiles ?? [];
  const selected = starting
    ? null
    : profiles.find((p) => p.id === settings?.selectedProfile) ?? profiles[0] ?? null;
  const position = selected ? profiles.indexOf(selected) : 0;

  const { account, textures, avatar, setAccount, refreshTextures, reloadAccount } = useAccount(authUrl);
  const serverState = useServerStatus(selected?.server ?? null);
  const background = useProfileBackground(selected?.id ?? null, Boolean(selected?.background));
  const now = useClock(gameStartedAt !== null ? 1000 : 15000);
  const update = useSelfUpdate(system !== null && gameStartedAt === null, busy || adminBusy || gameStartedAt !== null);

  // Asked again for every account, server and index. A false answer also
  // closes an open panel: its toggle, the only way back, is gone with it.
  useEffect(() => {
    if (!account || !authUrl) {
      setIsAdmin(false);
      setAdminOpen(false);
      return undefined;
    }
    let live = true;
    const answer = (yes) => {
      if (!live) return;
      setIsAdmin(yes);
      if (!yes) setAdminOpen(false);
    };
    admin.check().then((yes) => answer(yes === true), () => answer(false));
    return () => {
      live = false;
    };
  }, [account, authUrl, index]);

  const nicknameError = (s) => (authUrl ? null : checkNickname(s.nickname ?? ''));

  const play = async (fullCheck) => {
    if (!selected) return;
    if (authUrl && !account) {
      setAccountOpen(true);
      return;
    }
    const current = settingsRef.current;
    const bad = nicknameError(current);
    if (bad) {
      setNicknameTouched(true);
      setError(bad);
      return;
    }
    setError(null);
    setBusy(true);
    consoleLines.clear();
    setConsoleAlert(false);
    setProgress(FIRST_PROGRESS);
    userKilled.current = false;
    clearTimeout(saveTimer.current);
    saveTimer.current = null;
    try {
      await player.saveSettings(current);
      await player.play(selected.id, fullCheck);
    } catch (failure) {
      const text = String(failure);
      if (!isCancelled(text)) setError(text);
      if (needsSignIn(text)) reloadAccount().then(() => setAccountOpen(true));
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  const saveFromDrawer = async (next) => {
    setSettingsOpen(false);
    const before = (settingsRef.current?.packUrl ?? '').trim();
    await change(next, true);
    if ((next.packUrl ?? '').trim() !== before) loadPack();
  };

  if (starting && startupError !== null) return <StartupFailure text={startupError} onRetry={startUp} />;

  const newer =
    !starting && index?.launcher && isNewerVersion(index.launcher.version, system.launcherVersion) ? index.launcher : null;
  const notices = [];
  if (error !== null) notices.push({ kind: 'error', text: error, action: { label: 'Скрыть', onClick: () => setError(null) } });
  for (const text of startNotices) {
    const hide = () => setStartNotices((shown) => shown.filter((t) => t !== text));
    notices.push({ kind: 'warn', text, action: { label: 'Скрыть', onClick: hide } });
  }
  const updating = updateNotice(update);
  if (updating) notices.push(updating);
  if (newer) {
    notices.push({
      kind: 'info',
      text: `Вышла новая версия лаунчера — ${newer.version}`,
      action: { label: 'Скачать', onClick: () => shell.opener.openUrl(newer.url).catch(ignore) },
    });
  }

  const nickError = starting ? null : nicknameError(settings);
  let idleHint = 'Готово. Файлы проверятся при запуске';
  if (!selected) idleHint = 'Нет сборки';
  else if (authUrl && !account) idleHint = 'Войдите в аккаунт, чтобы играть';
  else if (nickError) idleHint = 'Введите ник, чтобы играть';

  const profileOptionals = (selected && settings?.optionals?.[selected.id]) || {};
  const toggleOptional = (groupId, value) => {
    const s = settingsRef.current;
    const optionals = { ...s.optionals, [selected.id]: { ...(s.optionals?.[selected.id] ?? {}), [groupId]: value } };
    change({ ...s, optionals }, true);
  };

  return (
    <div className="shell">
      <TopBar
        packName={index?.name ?? null}
        server={selected?.server ?? null}
        serverState={serverState}
        offline={Boolean(packResult?.offline)}
        now={now}
        busy={busy || loading || starting}
        onReload={loadPack}
        onOpenFolder={() => player.openFolder(selected ? selected.id : null).catch(ignore)}
        onOpenSettings={() => setSettingsOpen(!starting)}
        isAdmin={isAdmin}
        adminOpen={adminOpen}
        onToggleAdmin={() => setAdminOpen((open) => !open)}
      />
      {adminOpen ? (
        <Suspense fallback={<div className="admin" />}>
          <AdminPanel index={index} onPackChanged={loadPack} onTaskChange={adminTaskChange} />
        </Suspense>
      ) : (
        <>
          <main className="stage">
            <StageBackdrop seed={selected?.id ?? 'brakmoor'} image={background} />
            <Notices notices={notices} />
            {index && selected ? (
              <>
                <Hero
                  pack={index}
                  profile={selected}
                  position={position}
                  optionals={profileOptionals}
                  disabled={busy}
                  onToggleOptional={toggleOptional}
                />
                {profiles.length > 1 && (
                  <ProfileTabs
                    profiles={profiles}
                    selectedId={selected.id}
                    disabled={busy}
                    onSelect={(id) => change({ ...settingsRef.current, selectedProfile: id }, true)}
                  />
                )}
              </>
            ) : (
              <EmptyState
                loading={loading || starting}
                error={packResult?.error ?? null}
                onRetry={loadPack}
                onSettings={() => setSettingsOpen(true)}
              />
            )}
          </main>
          {typeof index?.message === 'string' && index.message !== '' && <Ticker text={index.message} />}
          {!starting && (
            <Dock
              accountSlot={
                authUrl ? <AccountCell account={account} avatar={avatar} onOpen={() => setAccountOpen(true)} /> : null
              }
              nickname={settings.nickname ?? ''}
              nicknameInvalid={nicknameTouched && nickError !== null}
              onNicknameChange={(nickname) => {
                setNicknameTouched(true);
                change({ ...settingsRef.current, nickname });
              }}
              ramMb={settings.ramMb}
              onRamClick={() => setSettingsOpen(true)}
              busy={busy}
              progress={progress}
              gameStartedAt={gameStartedAt}
              now={now}
              canPlay={selected !== null && !loading}
              idleHint={idleHint}
              consoleOpen={consoleOpen}
              consoleAlert={consoleAlert}
              onToggleConsole={() => {
                setConsoleAlert(false);
                setConsoleOpen((open) => !open);
              }}
              onPlay={() => play(false)}
              onCancel={() => player.cancel().catch(ignore)}
              onKill={() => {
                userKilled.current = true;
                player.killGame().catch(ignore);
              }}
            />
          )}
        </>
      )}
      {!starting && (
        <SettingsDrawer
          open={settingsOpen}
          settings={settings}
          system={system}
          recommendedRamMb={selected?.recommendedRamMb ?? null}
          canRepair={selected !== null && !busy && gameStartedAt === null}
          onSave={saveFromDrawer}
          onClose={() => setSettingsOpen(false)}
          onOpenDataDir={() => player.openFolder(null).catch(ignore)}
          onRepair={() => {
            setSettingsOpen(false);
            play(true);
          }}
        />
      )}
      {authUrl && (
        <AccountDrawer
          open={accountOpen}
          serverUrl={authUrl}
          account={account}
          textures={textures}
          onAccountChange={setAccount}
          onTexturesChange={refreshTextures}
          onClose={() => setAccountOpen(false)}
        />
      )}
      <ConsoleDrawer
        open={consoleOpen}
        store={consoleLines}
        onClose={() => setConsoleOpen(false)}
        onClear={() => consoleLines.clear()}
      />
      <div className="grain" aria-hidden="true" />
    </div>
  );
}
