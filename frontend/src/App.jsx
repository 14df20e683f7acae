import { dragRegion, shell } from './api.js';
import Backdrop from './components/Backdrop.jsx';

// A placeholder frame until the main screen lands: top bar, stage with the
// generated backdrop, dock.
export default function App() {
  return (
    <div className="shell">
      <header className="topbar" {...dragRegion}>
        <div className="wordmark passive">
          <span>Brakmoor Arvolet</span>
          <span className="label">лаунчер</span>
        </div>
        <div className="window-controls">
          <button type="button" title="Свернуть" onClick={() => shell.window.minimize().catch(() => {})}>
            <i className="bi bi-dash-lg" />
          </button>
          <button type="button" className="close" title="Закрыть" onClick={() => shell.window.close().catch(() => {})}>
            <i className="bi bi-x-lg" />
          </button>
        </div>
      </header>
      <main className="stage">
        <div className="backdrop">
          <Backdrop seed="brakmoor" />
        </div>
        <div className="hero">
          <h1 className="hero-title">Brakmoor Arvolet</h1>
        </div>
      </main>
      <footer className="dock">
        <div className="cell" />
        <div className="cell" />
        <div className="cell" />
        <div className="cell" />
        <div className="cell" />
      </footer>
      <div className="grain" />
    </div>
  );
}
