import { Suspense, lazy, useEffect, useRef, useState } from 'react';

import { player } from '../../api.js';
import { dataUrlToBytes, prepareTextureUpload } from '../../lib/skin.js';
import SignInForm from './SignInForm.jsx';
import { Drawer, DrawerHeader } from './visibility.jsx';
import Icon from '../Icon.jsx';

// Fetched on the first signed-in opening: the main chunk never holds the 3-D engine.
const SkinPreview = lazy(() => import('./SkinPreview.jsx'));

// A hidden file chooser for a texture; reset after each upload so that the
// same file can be chosen again. Not before: the engine stops reading a
// chosen file once its chooser is emptied.
function TextureChooser({ inputRef, onFile }) {
  return (
    <input
      ref={inputRef}
      type="file"
      accept="image/png,image/webp"
      hidden
      onChange={async (e) => {
        const input = e.target;
        const file = input.files?.[0];
        if (!file) return;
        await onFile(file);
        input.value = '';
      }}
    />
  );
}

function SignedIn({ open, account, textures, onTexturesChange, onSignOut, error, setError }) {
  const [busy, setBusy] = useState(false);
  const [dragging, setDragging] = useState(false);
  const skinInput = useRef(null);
  const capeInput = useRef(null);
  const slim = textures?.slim ?? false;
  const skin = textures?.skin ?? null;
  const cape = textures?.cape ?? null;

  // Every action of this view: busy, the action, then fresh textures on success.
  const run = async (action) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      onTexturesChange();
    } catch (failure) {
      setError(String(failure));
    } finally {
      setBusy(false);
    }
  };

  const upload = (kind, file) =>
    run(async () => {
      const bytes = await prepareTextureUpload(file, kind);
      await player.accountUpload(kind, bytes, slim);
    });

  const armModel = (wanted) => {
    if (!skin || wanted === slim) return;
    run(() => player.accountUpload('skin', dataUrlToBytes(skin), wanted));
  };

  const stageEvents = {
    onDragOver: (e) => {
      e.preventDefault();
      setDragging(true);
    },
    onDragLeave: () => setDragging(false),
    onDrop: (e) => {
      e.preventDefault();
      setDragging(false);
      const file = e.dataTransfer?.files?.[0];
      if (file) upload('skin', file);
    },
  };

  return (
    <>
      <div className="offcanvas-body d-flex flex-column gap-3">
        <div className={`skin-stage${dragging ? ' dragging' : ''}`} {...stageEvents}>
          {open && (
            <Suspense fallback={null}>
              <SkinPreview skin={skin} slim={slim} cape={cape} />
            </Suspense>
          )}
          <span className="skin-hint label">{dragging ? 'Отпусти, чтобы загрузить' : 'Перетащи PNG сюда'}</span>
        </div>
        {error !== null && (
          <div className="form-error" role="alert">
            {error}
          </div>
        )}
        <section className="set-section skin-section">
          <span className="label">Скин</span>
          <div className="d-flex flex-wrap gap-2 align-items-center">
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => skinInput.current?.click()}>
              <Icon name="upload" /> Загрузить
            </button>
            <div className="btn-group" role="group" aria-label="Модель рук">
              {[
                [false, 'Classic'],
                [true, 'Slim'],
              ].map(([value, label]) => (
                <button
                  key={label}
                  type="button"
                  className={`btn ${slim === value ? 'btn-light active' : 'btn-outline-light'}`}
                  aria-pressed={slim === value}
                  disabled={busy || !skin}
                  onClick={() => armModel(value)}
                >
                  {label}
                </button>
              ))}
            </div>
            <button
              type="button"
              className="btn btn-outline-light"
              disabled={busy || !skin}
              onClick={() => run(() => player.accountReset('skin'))}
            >
              Сбросить
            </button>
          </div>
          <div className="form-text">PNG 64×64 или 64×32. Slim — тонкие руки, как у Алекс.</div>
          <TextureChooser inputRef={skinInput} onFile={(file) => upload('skin', file)} />
        </section>
        <section className="set-section cape-section">
          <span className="label">Плащ</span>
          <div className="d-flex flex-wrap gap-2">
            <button
              type="button"
              className="btn btn-outline-light"
              disabled={busy}
              onClick={() => capeInput.current?.click()}
            >
              <Icon name="upload" /> Загрузить
            </button>
            <button
              type="button"
              className="btn btn-outline-light"
              disabled={busy || !cape}
              onClick={() => run(() => player.accountReset('cape'))}
            >
              Убрать
            </button>
          </div>
          <TextureChooser inputRef={capeInput} onFile={(file) => upload('cape', file)} />
        </section>
      </div>
      <div className="offcanvas-footer align-items-center">
        <span className="label uuid me-auto">UUID {account.uuid.slice(0, 8)}…</span>
        <button type="button" className="btn btn-outline-light" onClick={onSignOut}>
          <Icon name="box-arrow-right" /> Выйти
        </button>
      </div>
    </>
  );
}

// The player's account on the pack's server, from the right edge: the
// sign-in form without an account, else the skin, cape and sign-out.
export default function AccountDrawer({ open, serverUrl, account, textures, onAccountChange, onTexturesChange, onClose }) {
  const [error, setError] = useState(null);

  useEffect(() => {
    if (!open) setError(null);
  }, [open]);

  // A sign-out that could not remove the stored account leaves the player
  // signed in, and says why.
  const signOut = async () => {
    setError(null);
    try {
      await player.accountLogout();
    } catch (failure) {
      setError(String(failure));
      return;
    }
    onAccountChange(null);
  };

  return (
    <Drawer open={open} side="end" label="Аккаунт" backdrop onClose={onClose} className="account-drawer">
      <DrawerHeader title={account ? account.name : 'Аккаунт'} onClose={onClose} />
      {account ? (
        <SignedIn
          open={open}
          account={account}
          textures={textures}
          onTexturesChange={onTexturesChange}
          onSignOut={signOut}
          error={error}
          setError={setError}
        />
      ) : (
        <div className="offcanvas-body">
          <SignInForm serverUrl={serverUrl} onDone={onAccountChange} />
        </div>
      )}
    </Drawer>
  );
}
