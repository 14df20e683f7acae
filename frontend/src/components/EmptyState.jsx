import { needsPackUrl } from '../api.js';
import Icon from './Icon.jsx';

export default function EmptyState({ loading, error, onRetry, onSettings }) {
  const firstRun = needsPackUrl(error);
  let caption = 'Ошибка';
  let title = 'Сборка недоступна';
  if (loading) {
    caption = 'Загрузка';
    title = 'Секунду…';
  } else if (firstRun) {
    caption = 'Первый запуск';
    title = 'Нужен адрес сборки';
  }
  return (
    <section className="empty">
      <div className="hero-index">
        <span className="label">{caption}</span>
      </div>
      <h1 className="hero-title">{title}</h1>
      {!loading && (
        <>
          <p>{error ?? 'В сборке пока нет ни одного профиля'}</p>
          <div className="d-flex gap-2">
            <button type="button" className="btn btn-primary" onClick={onSettings}>
              <Icon name="sliders2" className="me-2" />
              Открыть настройки
            </button>
            {!firstRun && (
              <button type="button" className="btn btn-outline-light" onClick={onRetry}>
                <Icon name="arrow-clockwise" className="me-2" />
                Повторить
              </button>
            )}
          </div>
        </>
      )}
    </section>
  );
}
