import Icon from './Icon.jsx';

// `notices` is a list of {kind: 'error' | 'info' | 'warn', text, action?:
// {label, onClick}}. A notice keeps its element (and so does not play its
// entrance again) while its kind and the start of its text stay the same,
// e.g. the update notice whose percentage climbs.
export default function Notices({ notices }) {
  if (notices.length === 0) return null;
  return (
    <div className="notices">
      {notices.map((notice) => (
        <div
          key={`${notice.kind}:${notice.text.slice(0, 24)}`}
          className={`notice ${notice.kind}`}
          role={notice.kind === 'error' ? 'alert' : 'status'}
        >
          <Icon name={notice.kind === 'info' ? 'arrow-up-right-circle' : 'exclamation-triangle'} />
          <span className="text">{notice.text}</span>
          {notice.action && (
            <button type="button" className="btn btn-link" onClick={notice.action.onClick}>
              {notice.action.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
