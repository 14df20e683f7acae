// Image helpers of the account drawer: the upload check with its PNG
// re-encoding, the dock's avatar cut from a skin, the placeholder skin.

const MAX_UPLOAD_BYTES = 1048576;

// Decodes the image at `url`; fails with a text no caller shows as it is.
export function loadImage(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('не удалось прочитать картинку'));
    image.src = url;
  });
}

export function isPng(bytes) {
  return bytes.length >= 4 && bytes[0] === 137 && bytes[1] === 80 && bytes[2] === 78 && bytes[3] === 71;
}

// The bytes of a Base64 data URL (empty without a comma).
export function dataUrlToBytes(url) {
  const comma = url.indexOf(',');
  const text = comma < 0 ? '' : atob(url.slice(comma + 1));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// Null when a `kind` texture of w×h pixels may be uploaded, else the text saying why not.
export function textureSizeError(kind, w, h) {
  if (kind === 'skin') {
    if (w > 0 && w % 64 === 0 && (h === w || 2 * h === w)) return null;
    return `Скин должен быть 64×64 или 64×32, а этот ${w}×${h}`;
  }
  if ((w > 0 && w % 64 === 0 && 2 * h === w) || (w > 0 && w % 22 === 0 && 22 * h === 17 * w)) return null;
  return `Плащ должен быть 64×32, а этот ${w}×${h}`;
}

const toPngBlob = (canvas) => new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));

// The bytes to send for `file` as a `kind` texture: a PNG as it is, any other
// decodable image re-encoded as PNG. Rejects with the text to show, as the
// commands do.
export async function prepareTextureUpload(file, kind) {
  if (file.size > MAX_UPLOAD_BYTES) throw 'Файл больше 1 МБ';
  const bytes = new Uint8Array(await file.arrayBuffer());
  const url = URL.createObjectURL(file);
  let image;
  try {
    image = await loadImage(url);
  } catch {
    throw 'Это не картинка: нужен PNG';
  } finally {
    URL.revokeObjectURL(url);
  }
  const w = image.naturalWidth || image.width;
  const h = image.naturalHeight || image.height;
  const bad = textureSizeError(kind, w, h);
  if (bad) throw bad;
  if (isPng(bytes)) return bytes;

  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  ctx?.drawImage(image, 0, 0);
  const blob = ctx ? await toPngBlob(canvas) : null;
  if (!blob) throw 'Не удалось перевести картинку в PNG';
  return new Uint8Array(await blob.arrayBuffer());
}

// The 8×8 face of a skin with its hat layer over it, as a PNG data URL.
export async function avatarFromSkin(skin) {
  const image = await loadImage(skin);
  const canvas = document.createElement('canvas');
  canvas.width = 8;
  canvas.height = 8;
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(image, 8, 8, 8, 8, 0, 0, 8, 8);
  ctx.drawImage(image, 40, 8, 8, 8, 0, 0, 8, 8);
  return canvas.toDataURL('image/png');
}

const PLACEHOLDER_RECTS = [
  [0, 0, 32, 16, '#4a4a4f'], // head
  [8, 8, 8, 8, '#5a5a60'], // face
  [9, 11, 2, 2, '#d4ff3c'], // eyes
  [13, 11, 2, 2, '#d4ff3c'],
  [16, 16, 24, 16, '#2a2a2d'], // body
  [20, 20, 8, 2, '#d4ff3c'], // chest stripe
  [40, 16, 16, 16, '#38383c'], // arms
  [32, 48, 16, 16, '#38383c'],
  [0, 16, 16, 16, '#2a2a2d'], // legs
  [16, 48, 16, 16, '#2a2a2d'],
];

let placeholder = null;

// The skin shown for an account without one; drawn once per page.
export function placeholderSkin() {
  if (placeholder === null) {
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 64;
    const ctx = canvas.getContext('2d');
    for (const [x, y, w, h, colour] of PLACEHOLDER_RECTS) {
      ctx.fillStyle = colour;
      ctx.fillRect(x, y, w, h);
    }
    placeholder = canvas.toDataURL('image/png');
  }
  return placeholder;
}
