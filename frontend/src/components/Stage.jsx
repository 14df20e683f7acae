import { pad2, plural } from '../lib/format.js';
import Backdrop from './Backdrop.jsx';

// Keyed so that its entrance animation plays again for a new picture.
export function StageBackdrop({ seed, image }) {
  return (
    <div className="backdrop" key={image ? `image:${image}` : `seed:${seed}`}>
      {image ? <img src={image} alt="" /> : <Backdrop seed={seed} />}
    </div>
  );
}

function OptionalGroups({ groups, optionals, disabled, onToggleOptional }) {
  return (
    <aside className="side">
      <div className="side-head">
        <span className="label">Дополнительно</span>
        <span className="label">{groups.length}</span>
      </div>
      {groups.map((group) => {
        const checked = optionals[group.id] ?? group.default;
        const inputId = `optional-${group.id}`;
        return (
          <label className="option form-check form-switch" key={group.id} htmlFor={inputId}>
            <input
              id={inputId}
              className="form-check-input"
              type="checkbox"
              role="switch"
              checked={checked}
              disabled={disabled}
              onChange={(e) => onToggleOptional(group.id, e.target.checked)}
            />
            <span className="d-flex flex-column gap-1">
              <b className="name">{group.name}</b>
              {group.description !== '' && <small className="desc">{group.description}</small>}
            </span>
          </label>
        );
      })}
    </aside>
  );
}

export function Hero({ pack, profile, position, optionals, disabled, onToggleOptional }) {
  return (
    <>
      <section className="hero">
        <div className="hero-index">
          <span className="label">
            <span className="current">{pad2(position + 1)}</span> / {pad2(pack.profiles.length)}
          </span>
          <span className="label">Сборка</span>
        </div>
        <h1 className="hero-title" key={profile.id}>
          {profile.title}
        </h1>
        <div className="spec label">
          <span>Minecraft {profile.minecraft}</span>
          <span>{profile.loader}</span>
          {profile.mods > 0 && (
            <span>
              {profile.mods} {plural(profile.mods, 'мод', 'мода', 'модов')}
            </span>
          )}
        </div>
        {profile.description ? <p className="hero-desc">{profile.description}</p> : null}
      </section>
      {profile.optionals?.length > 0 && (
        <OptionalGroups
          groups={profile.optionals}
          optionals={optionals}
          disabled={disabled}
          onToggleOptional={onToggleOptional}
        />
      )}
    </>
  );
}

export function ProfileTabs({ profiles, selectedId, disabled, onSelect }) {
  return (
    <nav className="tabs" aria-label="Сборки">
      {profiles.map((profile, i) => {
        const active = profile.id === selectedId;
        return (
          <button
            type="button"
            key={profile.id}
            className={`tab${active ? ' active' : ''}`}
            aria-current={active ? 'true' : undefined}
            disabled={disabled}
            onClick={() => onSelect(profile.id)}
          >
            <span className="label num">{pad2(i + 1)}</span>
            <b className="title">{profile.title}</b>
            <span className="label">
              {profile.minecraft} · {profile.loader.split(' ')[0]}
            </span>
          </button>
        );
      })}
    </nav>
  );
}
