import { formatBytes } from '../../lib/format.js';
import Icon from '../Icon.jsx';

// A thin progress bar; moving while the share is unknown.
export function ProgressBar({ ratio }) {
  const moving = ratio === null;
  return (
    <div className={`progress flex-grow-1${moving ? ' indeterminate' : ''}`} role="progressbar">
      <div className="progress-bar" style={{ width: `${moving ? 0 : ratio * 100}%` }} />
    </div>
  );
}

// What the panel is doing or what its last action ended with. While busy:
// the progress text (or the action's label) with the bytes when they are
// counted; afterwards the error or the success text until it is hidden.
export default function StatusLine({ busyLabel, progress, error, success, onHide }) {
  if (busyLabel !== null) {
    const counted = progress !== null && progress.total > 0;
    return (
      <div className="admin-status-line" role="status">
        <span>
          {progress?.text ?? busyLabel}
          {counted && ` ${formatBytes(progress.done)} из ${formatBytes(progress.total)}`}
        </span>
        <ProgressBar ratio={counted ? Math.min(1, progress.done / progress.total) : null} />
      </div>
    );
  }
  if (error === null && success === null) return null;
  const failed = error !== null;
  return (
    <div className={`admin-status-line${failed ? ' error' : ''}`} role={failed ? 'alert' : 'status'}>
      <Icon name={failed ? 'exclamation-triangle' : 'check2'} />
      <span className="flex-grow-1">{failed ? error : success}</span>
      <button type="button" className="btn btn-link btn-sm p-0" onClick={onHide}>
        Скрыть
      </button>
    </div>
  );
}
