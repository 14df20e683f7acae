import { useEffect, useState } from 'react';

import { formatGb } from '../../lib/format.js';
import { Drawer, DrawerHeader } from './visibility.jsx';
import { MIN_RAM_MB, RAM_STEP_MB, memoryMaximum, sliderFill } from './memory.js';
import Icon from '../Icon.jsx';

function TextField({ id, label, value, placeholder, onChange }) {
  return (
    <div className="mb-3">
      <label className="form-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        type="text"
        className="form-control"
        spellCheck={false}
        placeholder={placeholder}
        value={value ?? ''}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

function Switch({ id, label, checked, onChange }) {
  return (
    <div className="form-check form-switch">
      <input
        id={id}
        type="checkbox"
        role="switch"
        className="form-check-input"
        checked={Boolean(checked)}
        onChange={(e) => onChange(e.target.checked)}
      />
      <label className="form-check-label" htmlFor={id}>
        {label}
      </label>
    </div>
  );
}

// The launcher's settings from the right edge. The fields edit a working
// copy taken at each opening; only "Сохранить" hands it back.
export default function SettingsDrawer({
  open,
  settings,
  system,
  recommendedRamMb,
  canRepair,
  onSave,
  onClose,
  onOpenDataDir,
  onRepair,
}) {
  const [draft, setDraft] = useState(settings);

  useEffect(() => {
    if (open) setDraft(settings);
  }, [open, settings]);

  const set = (key) => (value) => setDraft((d) => ({ ...d, [key]: value }));
  const maximum = memoryMaximum(system.totalRamMb);
  const shown = Math.min(draft.ramMb, maximum);

  return (
    <Drawer open={open} side="end" label="Настройки" backdrop onClose={onClose} className="settings-drawer">
      <DrawerHeader title="Настройки" onClose={onClose} />
      <div className="offcanvas-body">
        <section className="set-section">
          <span className="label">Память для игры</span>
          <div className="ram-value">{formatGb(draft.ramMb)}</div>
          <input
            type="range"
            className="form-range filled"
            aria-label="Память для игры"
            min={MIN_RAM_MB}
            max={maximum}
            step={RAM_STEP_MB}
            value={shown}
            style={{ '--fill': `${sliderFill(shown, maximum)}%` }}
            onChange={(e) => set('ramMb')(Number(e.target.value))}
          />
          <div className="range-legend">
            <span className="label">1 ГБ</span>
            <span className="label">из {formatGb(system.totalRamMb)}</span>
          </div>
          {recommendedRamMb ? <div className="form-text">Сборке нужно около {formatGb(recommendedRamMb)}.</div> : null}
        </section>

        <section className="set-section">
          <span className="label">Сборка</span>
          <TextField
            id="pack-url"
            label="Адрес index.json"
            value={draft.packUrl}
            placeholder="https://example.org/pack/index.json"
            onChange={set('packUrl')}
          />
          <div className="form-text">Ссылку даёт тот, кто собирает сборку.</div>
        </section>

        <section className="set-section">
          <span className="label">Java</span>
          <TextField
            id="java-path"
            label="Путь к java.exe"
            value={draft.javaPath}
            placeholder="Автоматически, Java от Mojang"
            onChange={set('javaPath')}
          />
          <TextField
            id="jvm-args"
            label="Дополнительные аргументы"
            value={draft.jvmArgs}
            placeholder="-XX:+UseZGC"
            onChange={set('jvmArgs')}
          />
        </section>

        <section className="set-section">
          <span className="label">Запуск</span>
          <Switch
            id="hide-on-launch"
            label="Прятать лаунчер, пока идёт игра"
            checked={draft.hideOnLaunch}
            onChange={set('hideOnLaunch')}
          />
          <Switch id="auto-join" label="Сразу заходить на сервер сборки" checked={draft.autoJoin} onChange={set('autoJoin')} />
        </section>

        <section className="set-section">
          <span className="label">Обслуживание</span>
          <div className="d-flex flex-column gap-2">
            <button type="button" className="btn btn-outline-light" onClick={onOpenDataDir}>
              <Icon name="folder2-open" /> Папка лаунчера
            </button>
            <button type="button" className="btn btn-outline-light" disabled={!canRepair} onClick={onRepair}>
              <Icon name="arrow-repeat" /> Проверить все файлы и запустить
            </button>
          </div>
        </section>
      </div>
      <div className="offcanvas-footer">
        <span className="label version me-auto">v{system.launcherVersion}</span>
        <button type="button" className="btn btn-outline-light" onClick={onClose}>
          Отмена
        </button>
        <button type="button" className="btn btn-primary" onClick={() => onSave(draft)}>
          Сохранить
        </button>
      </div>
    </Drawer>
  );
}
