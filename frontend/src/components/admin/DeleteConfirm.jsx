import Icon from '../Icon.jsx';

// "Удалить", then "Точно удалить" or "Нет": a pack goes only on the second press.
export default function DeleteConfirm({ confirm, setConfirm, disabled, onDelete }) {
  if (!confirm) {
    return (
      <button type="button" className="btn btn-sm btn-outline-secondary" disabled={disabled} onClick={() => setConfirm(true)}>
        <Icon name="trash3" className="me-2" />
        Удалить
      </button>
    );
  }
  return (
    <div className="d-flex gap-2">
      <button type="button" className="btn btn-sm btn-danger" disabled={disabled} onClick={onDelete}>
        Точно удалить
      </button>
      <button type="button" className="btn btn-sm btn-link" onClick={() => setConfirm(false)}>
        Нет
      </button>
    </div>
  );
}
