import RAW from './iconSources.js';

// The markup inside each icon's <svg> element (its paths).
const INNER = Object.fromEntries(
  Object.entries(RAW).map(([name, svg]) => [
    name,
    svg
      .replace(/^[\s\S]*?<svg[^>]*>/, '')
      .replace(/<\/svg>\s*$/, '')
      .replace(/>\s+</g, '><')
      .trim(),
  ]),
);

// A Bootstrap icon as inline SVG with the classes `bi bi-<name>`: one em
// square in the text's colour, on the text's baseline as the icon font sat.
// An unknown name renders nothing.
export default function Icon({ name, className }) {
  const inner = INNER[name];
  if (inner === undefined) return null;
  return (
    <svg
      className={`bi bi-${name}${className ? ` ${className}` : ''}`}
      viewBox="0 0 16 16"
      width="1em"
      height="1em"
      fill="currentColor"
      aria-hidden="true"
      focusable="false"
      dangerouslySetInnerHTML={{ __html: inner }}
    />
  );
}
