// The program's own window on a virtual display, as the menu entry opens it:
// an X server of the test's own, the browser at QUILLORA_BROWSER wrapped so
// that it also opens a DevTools port the test drives the window through, and
// what the window shows, read off the X server itself (the browser's own
// bars and bubbles are drawn there, not in the page).
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { until } from './clinic.mjs';

// A free display, as the X server itself picks it; `start` spawns (a caller
// that ends its children itself passes its own). It never resets, as a
// desktop's server never does: without -noreset it resets whenever its last
// client leaves (a crashed window's browser), refusing the next connection.
export async function startDisplay(start = spawn) {
  const server = start('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    server.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it had a display`)));
  });
  return { name: `:${number}`, server };
}

// Writes at `path` the browser the program is to start: Debian's Chromium
// with a DevTools port, run under `prefix` (a command line put before it).
export function writeWindowBrowser(path, prefix = '') {
  writeFileSync(path, `#!/bin/sh\nexec ${prefix} /usr/bin/chromium --remote-debugging-port=0 "$@"\n`);
  chmodSync(path, 0o755);
}

// The window's profile under the cache folder `cache`, once its browser has
// told its DevTools port there, and the window's page once it shows the program.
// `after`: a window opened again, whose browser's port is other than the
// `port` of the earlier one.
export async function attachWindow(cache, { after } = {}) {
  const base = join(cache, 'quillora');
  let profile = null;
  const told = (p) => {
    const file = join(p, 'DevToolsActivePort');
    const text = existsSync(file) ? readFileSync(file, 'utf8') : '';
    return text.includes('\n') && text.split('\n')[0] !== after?.port;
  };
  await until(
    () => {
      const names = existsSync(base) ? readdirSync(base).filter((n) => n.startsWith('window-')) : [];
      profile = names.map((n) => join(base, n)).find(told) ?? null;
      return profile !== null;
    },
    'the window did not open',
    60_000,
  );
  const port = readFileSync(join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0];
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  let page = null;
  await until(
    () => {
      page = browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('http://127.0.0.1:')) ?? null;
      return page !== null;
    },
    'the window did not show the program',
    60_000,
  );
  return { browser, page, profile, port };
}

// The process id of the window's browser, as it names itself in its
// profile's lock (<host>-<pid>).
export function windowBrowserPid(profile) {
  const lock = readlinkSync(join(profile, 'SingletonLock'));
  return Number(lock.slice(lock.lastIndexOf('-') + 1));
}

// The pixels of the program's window (WM_CLASS "quillora", "Quillora") on
// `display`, as the X server has them, the part of it on the screen:
// {width, height, rgb}.
const CAPTURE = String.raw`
import ctypes, re, subprocess, sys
display = sys.argv[1]
tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True).stdout
found = None
for line in tree.splitlines():
    m = re.search(r'\("quillora" "Quillora"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
    if m: found = [int(v) for v in m.groups()]
if not found: sys.exit("no window of the program")
w, h, x, y = found
X = ctypes.cdll.LoadLibrary("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]
X.XGetImage.restype = ctypes.POINTER(Image)
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
d = X.XOpenDisplay(display.encode())
# What lies beyond the screen's edge is nobody's: only the part on it is read.
X.XDisplayWidth.argtypes = X.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
w = min(w, X.XDisplayWidth(d, 0) - x)
h = min(h, X.XDisplayHeight(d, 0) - y)
image = X.XGetImage(d, X.XDefaultRootWindow(d), x, y, w, h, 0xffffffff, 2).contents
raw = ctypes.string_at(image.data, image.bytes_per_line * h)
data = b"".join(raw[row * image.bytes_per_line: row * image.bytes_per_line + w * 4] for row in range(h))
out = bytearray(w * h * 3)
out[0::3], out[1::3], out[2::3] = data[2::4], data[1::4], data[0::4]
sys.stdout.write("%d %d\n" % (w, h)); sys.stdout.flush()
sys.stdout.buffer.write(bytes(out))
`;

export function windowPixels(display) {
  const out = execFileSync('python3', ['-c', CAPTURE, display], { maxBuffer: 64 << 20 });
  const headerEnd = out.indexOf(10);
  const [width, height] = out.subarray(0, headerEnd).toString().split(' ').map(Number);
  return { width, height, rgb: out.subarray(headerEnd + 1) };
}

// A PNG as the browser writes its screenshots (8-bit RGB or RGBA, not
// interlaced), as {width, height, rgb}.
function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || ![2, 6].includes(body[9])) throw new Error('a PNG of another kind');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const packed = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = packed[y * (stride + 1)];
    const line = packed.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const corner = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let p = 0; p < width * height; p++) pixels.copy(rgb, p * 3, p * channels, p * channels + 3);
  return { width, height, rgb };
}

// How much of the program's window shows something other than its page: the
// share of the window's pixels that differ from the page's own picture of
// itself (the browser's bars and bubbles are in the first, never the second).
export async function foreignShare(display, page) {
  const own = decodePng(await page.screenshot());
  const shown = windowPixels(display);
  // The window's part on the screen starts at the page's top left corner;
  // a page smaller than it leaves the rest to something else.
  let differing = 0;
  for (let y = 0; y < shown.height; y++) {
    for (let x = 0; x < shown.width; x++) {
      const a = (y * shown.width + x) * 3;
      const b = (y * own.width + x) * 3;
      const same = x < own.width && y < own.height && [0, 1, 2].every((c) => Math.abs(shown.rgb[a + c] - own.rgb[b + c]) <= 24);
      if (!same) differing++;
    }
  }
  return differing / (shown.width * shown.height);
}

// Resolves once the window shows its page and nothing over or beside it (a
// blinking caret aside); fails with how much of it was something else.
export async function untilOnlyThePage(display, page, message) {
  let share = 1;
  try {
    await until(
      async () => {
        share = await foreignShare(display, page);
        return share < 0.002;
      },
      message,
      10_000,
    );
  } catch {
    throw new Error(`${message}: ${(share * 100).toFixed(1)}% of the window is not the page`);
  }
}
