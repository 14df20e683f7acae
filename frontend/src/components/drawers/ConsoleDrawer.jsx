// A stand-in until the console drawer lands; same inputs.
export default function ConsoleDrawer({ open, lines, onClose }) {
  return (
    <div className={`offcanvas offcanvas-bottom${open ? ' show' : ''}`} aria-label="Консоль игры" aria-hidden={!open}>
      <div className="offcanvas-header">
        <h2 className="offcanvas-title">Консоль</h2>
        <span className="label">{lines.length} строк</span>
        <button type="button" className="btn-close" aria-label="Закрыть" onClick={onClose} />
      </div>
      <div className="console-body">
        {lines.map((line, i) => (
          <div key={i}>{line === '' ? '\u00a0' : line}</div>
        ))}
      </div>
    </div>
  );
}
