// A stand-in until the settings drawer lands; same inputs.
export default function SettingsDrawer({ open, onClose }) {
  return (
    <>
      <div className={`offcanvas-backdrop fade${open ? ' show' : ''}`} hidden={!open} onClick={onClose} />
      <div className={`offcanvas offcanvas-end${open ? ' show' : ''}`} aria-label="Настройки" aria-hidden={!open}>
        <div className="offcanvas-header">
          <h2 className="offcanvas-title">Настройки</h2>
          <button type="button" className="btn-close" aria-label="Закрыть" onClick={onClose} />
        </div>
      </div>
    </>
  );
}
