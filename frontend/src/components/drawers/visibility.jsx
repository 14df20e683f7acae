import { useEffect, useRef, useState } from 'react';

// How long a closing drawer keeps its classes while it slides out.
export const HIDE_MS = 350;

// The visibility of a drawer: "shown", "hiding" for 350 ms after it closes,
// then "hidden". Returns [visibility, classes].
export function useDrawerVisibility(open) {
  const [visibility, setVisibility] = useState(open ? 'shown' : 'hidden');
  const timer = useRef(null);

  useEffect(() => {
    clearTimeout(timer.current);
    timer.current = null;
    if (open) {
      setVisibility('shown');
      return undefined;
    }
    setVisibility((v) => (v === 'hidden' ? 'hidden' : 'hiding'));
    timer.current = setTimeout(() => {
      timer.current = null;
      setVisibility('hidden');
    }, HIDE_MS);
    return () => clearTimeout(timer.current);
  }, [open]);

  return [visibility, visibilityClasses(visibility)];
}

export function visibilityClasses(visibility) {
  if (visibility === 'shown') return 'show';
  if (visibility === 'hiding') return 'show hiding';
  return '';
}

// The frame every drawer shares: the optional backdrop, then the panel on
// its side, kept in the page while closed.
export function Drawer({ open, side, label, backdrop = false, onClose, className = '', children }) {
  const [visibility, classes] = useDrawerVisibility(open);
  return (
    <>
      {backdrop && (
        <div
          className={`offcanvas-backdrop fade${open ? ' show' : ''}`}
          hidden={visibility === 'hidden'}
          onClick={onClose}
        />
      )}
      <div
        className={['offcanvas', `offcanvas-${side}`, classes, className].filter(Boolean).join(' ')}
        aria-label={label}
        aria-hidden={!open}
        tabIndex={-1}
      >
        {children}
      </div>
    </>
  );
}

export function DrawerHeader({ title, onClose }) {
  return (
    <div className="offcanvas-header">
      <h2 className="offcanvas-title">{title}</h2>
      <button type="button" className="btn-close" aria-label="Закрыть" onClick={onClose} />
    </div>
  );
}
