// What the page draws, read from its screenshots: a PNG decoder for Chromium's screenshots and
// the contrast measures the looks tests compare regions with.
import zlib from 'node:zlib';

/// Decodes an 8-bit, non-interlaced RGB or RGBA PNG (what Chromium writes) into
/// {width, height, data}, data holding four bytes per pixel.
export function decodePng(buffer) {
  if (buffer.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let width = 0, height = 0, channels = 0;
  const parts = [];
  for (let at = 8; at < buffer.length;) {
    const length = buffer.readUInt32BE(at), type = buffer.toString('latin1', at + 4, at + 8), body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace) throw new Error(`unsupported PNG: depth ${depth}, colour type ${colour}, interlace ${interlace}`);
    } else if (type === 'IDAT') parts.push(body);
    else if (type === 'IEND') break;
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(parts)), stride = width * channels;
  const rows = Buffer.alloc(stride * height), data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride), up = y ? rows.subarray((y - 1) * stride, y * stride) : null;
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[i - channels] : 0, b = up ? up[i] : 0, c = up && i >= channels ? up[i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = v & 255;
    }
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 3; k++) data[(y * width + x) * 4 + k] = out[x * channels + k];
      data[(y * width + x) * 4 + 3] = channels === 4 ? out[x * channels + 3] : 255;
    }
  }
  return { width, height, data };
}

/// The part of the window inside `box` (CSS pixels, widened by `margin`) as decoded pixels.
export async function grab(page, box, margin = 0) {
  const clip = { x: Math.max(0, box.x - margin), y: Math.max(0, box.y - margin), width: box.width + 2 * margin, height: box.height + 2 * margin };
  return decodePng(await page.screenshot({ clip, animations: 'disabled', caret: 'hide' }));
}

const luminance = (d, i) => {
  const lin = v => (v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  return 0.2126 * lin(d[i]) + 0.7152 * lin(d[i + 1]) + 0.0722 * lin(d[i + 2]);
};
/// The contrast ratio (1 to 21) of two pixels given by buffer and byte offset.
export function contrast(a, i, b, j) {
  const x = luminance(a, i), y = luminance(b, j);
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

/// The colour that most pixels of an image have, as a one-pixel buffer.
export function commonest(image) {
  const count = new Map();
  for (let i = 0; i < image.data.length; i += 4) {
    const key = image.data.readUInt32BE(i);
    count.set(key, (count.get(key) || 0) + 1);
  }
  const [key] = [...count].reduce((best, entry) => entry[1] > best[1] ? entry : best);
  const one = Buffer.alloc(4);
  one.writeUInt32BE(key >>> 0);
  return one;
}

/// The share of the image's pixels that stand out from `colour` by a contrast of at least `ratio`.
export function inkAgainst(image, colour, ratio = 3) {
  let ink = 0;
  for (let i = 0; i < image.data.length; i += 4) if (contrast(image.data, i, colour, 0) >= ratio) ink++;
  return ink / (image.width * image.height);
}

/// The share of pixels that changed between two images of the same region by a contrast of at
/// least `ratio`.
export function changed(a, b, ratio = 3) {
  if (a.width !== b.width || a.height !== b.height) throw new Error('regions of different sizes');
  let n = 0;
  for (let i = 0; i < a.data.length; i += 4) if (contrast(a.data, i, b.data, i) >= ratio) n++;
  return n / (a.width * a.height);
}
