import { tickerLines } from '../lib/progress.js';
import Icon from './Icon.jsx';

// Two identical rows, each with the lines three times over: the track
// scrolls by half its width, so the seam never shows.
export default function Ticker({ text }) {
  const lines = tickerLines(text);
  const row = (hidden) => (
    <div className="d-flex" aria-hidden={hidden ? 'true' : undefined}>
      {[0, 1, 2].flatMap((round) =>
        lines.map((line, i) => (
          <span className="ticker-item label" key={`${round}-${i}`}>
            {line}
            <Icon name="asterisk" />
          </span>
        )),
      )}
    </div>
  );
  return (
    <div className="ticker" title={text}>
      <div className="ticker-track">
        {row(false)}
        {row(true)}
      </div>
    </div>
  );
}
