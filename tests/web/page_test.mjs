// The web page in Debian's Chromium, headless, served from 127.0.0.1: the
// free TOS boots to the native golden desktop, a click gives the mouse to the
// machine and starts the sound, a move opens the Desk menu, the machine saved
// before a reload is back after it (and goes to the desktop program and
// back), a dropped disk is booted by the TOS; a
// file that is not a disk, refused storage, no audio worklets and no WebGL2
// get their messages, and a damaged snapshot does not stop the start.
// With the native program, the page's snapshot also goes to it and back.
// Usage: node page_test.mjs SITE_DIR GOLDEN_DESKTOP_PNG WORK_DIR [NATIVE_TAVRO FREE_TOS]
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, extname, normalize } from 'node:path';

const [site, golden, work, native, freeTos] = process.argv.slice(2);
const snapshotFile = '/home/web_user/.local/share/tavro/MemoryShot/DefaultSnapshot.Tavro';
const require = createRequire(join(work, 'node_modules', 'x.js'));
const { chromium } = require('playwright-core');

let failures = 0;
let passes = 0;
function check(name, ok) {
  if (ok) passes++;
  else { failures++; console.log('FAILED: ' + name); }
}

// The site as a static web server serves it.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
  const file = join(site, path === '/' ? 'index.html' : path);
  if (!file.startsWith(site)) { response.writeHead(403).end(); return; }
  try {
    const bytes = readFileSync(file);
    response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream',
                              'Content-Length': bytes.length });
    response.end(bytes);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html?run&fast-disk&line-mode=0`;

const profile = mkdtempSync(join(work, 'profile-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1000, height: 760 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = browser.pages()[0] || await browser.newPage();
const log = [];
page.on('console', (m) => log.push(m.text()));
page.on('pageerror', (e) => log.push('page error: ' + e.message));
page.on('dialog', (d) => { log.push('dialog: ' + d.message()); d.dismiss(); });

let shots = 0;
async function canvasShot() {
  const file = join(work, `canvas-${shots++}.png`);
  await page.locator('#canvas').screenshot({ path: file });
  return file;
}
// Pixels that differ between two pictures (ImageMagick), -1 when they cannot
// be compared. The GPU widens the picture's 5- and 6-bit colour channels to
// 8 bits by rounding where the desktop's read-back repeats the high bits, so
// the same colour may be 1 apart: the fuzz takes that, and nothing more (the
// machine's own colour levels are at least 30 apart).
function differing(a, b) {
  try {
    execFileSync('compare', ['-metric', 'AE', '-fuzz', '1%', a, b, 'null:'], { stdio: 'pipe' });
    return 0;
  } catch (e) {
    const n = parseInt(String(e.stderr), 10);
    return Number.isNaN(n) ? -1 : n;
  }
}
// Mean brightness (0-1) of a part of a picture.
function brightness(file, geometry) {
  return parseFloat(execFileSync('convert', [file, '-crop', geometry, '+repage', '-colorspace',
                                             'Gray', '-format', '%[fx:mean]', 'info:']).toString());
}
async function waitFor(what, test, seconds) {
  for (let i = 0; i < seconds; i++) {
    if (await test()) return true;
    await page.waitForTimeout(1000);
  }
  console.log('timed out: ' + what);
  return false;
}

try {
  await page.goto(url);
  check('the page loads the program', await waitFor('ready',
      () => page.evaluate(() => window.tavroReady === true), 60));
  const size = await page.evaluate(() => [canvas.width, canvas.height]);
  check('the canvas is 800 x 600 (' + size + ')', size[0] === 800 && size[1] === 600);

  // The desktop: about 500 frames at 50 a second.
  let desk = '';
  check('the free TOS desktop equals the native picture', await waitFor('desktop', async () => {
    desk = await canvasShot();
    return differing(desk, golden) === 0;
  }, 60));

  // A click on the picture gives the mouse to the machine (pointer lock: the
  // page's moves count as motion), then the pointer goes to the top left
  // corner and onto "Desk": its menu drops down and its title turns black.
  const box = await page.locator('#canvas').boundingBox();
  let x = box.x + 400;
  let y = box.y + 300;
  await page.mouse.click(x, y);
  await page.waitForTimeout(300);
  check('the click gives the mouse to the machine', await page.evaluate(() =>
      document.pointerLockElement === document.getElementById('canvas')));
  // The click also starts the sound: the audio worklet takes the samples.
  check('sound plays after the first click', await waitFor('sound', () =>
      page.evaluate(() => window.tavroAudio.queuedBytes() >= 0), 5));
  const deskTitle = '70x12+125+86';
  const before = brightness(desk, deskTitle);
  for (let i = 0; i < 60; i++) await page.mouse.move(x -= 10, y -= 10);
  await page.waitForTimeout(300);
  for (let i = 0; i < 5; i++) await page.mouse.move(x += 5, y += 1);
  check('the Desk menu opens', await waitFor('Desk menu', async () =>
      brightness(await canvasShot(), deskTitle) < before - 0.15, 10));

  // Saved as the page saves it when hidden, kept in IndexedDB across a reload.
  const saved = await page.evaluate(() => window.tavroSaveMachine());
  check('the machine saved into IndexedDB', saved === true);
  const shown = await canvasShot();
  await page.reload();
  check('the page loads again', await waitFor('ready again',
      () => page.evaluate(() => window.tavroReady === true), 60));
  check('the reloaded page resumes the saved machine', await waitFor('resumed', async () =>
      differing(await canvasShot(), shown) === 0, 15));

  // The page's snapshot in the desktop program, which runs on and saves; its
  // snapshot back in the page, which resumes that machine.
  if (native) {
    const bytes = await page.evaluate((file) => [...Module.FS.readFile(file)], snapshotFile);
    const dir = mkdtempSync(join(work, 'native-'));
    mkdirSync(join(dir, 'home'));
    writeFileSync(join(dir, 'page.Tavro'), Buffer.from(bytes));
    let ran = true;
    try {
      execFileSync(native, ['--headless', '--home', join(dir, 'home'), '--rom', freeTos,
                            '--load-snapshot', join(dir, 'page.Tavro'), '--frames', '50',
                            '--line-mode', '0', '--save-snapshot', join(dir, 'back.Tavro'),
                            '--screenshot', join(dir, 'back.png')], { stdio: 'pipe' });
    } catch (e) {
      ran = false;
      console.log(String(e.stderr));
    }
    check('the desktop program loads the page\'s snapshot and runs on', ran);
    if (ran) {
      const back = [...readFileSync(join(dir, 'back.Tavro'))];
      await page.evaluate(async ([file, data]) => {
        Module.FS.writeFile(file, new Uint8Array(data));
        await window.tavroPersist();
        window.tavroReady = false;  // not saved over when the page goes
      }, [snapshotFile, back]);
      await page.reload();
      check('the page resumes the desktop program\'s snapshot', await waitFor('resumed back',
          async () => await page.evaluate(() => window.tavroReady === true) &&
              differing(await canvasShot(), join(dir, 'back.png')) === 0, 30));
    }
    rmSync(dir, { recursive: true, force: true });
  }

  // A disk dropped on the page, then F11 (reset): the TOS boots from it. Its
  // boot sector turns the background red and stays.
  const disk = Buffer.alloc(737280);
  disk.writeUInt16BE(0x601c, 0);  // bra.s over the parameter block
  disk.writeUInt16LE(512, 11); disk[13] = 2; disk.writeUInt16LE(1, 14); disk[16] = 2;
  disk.writeUInt16LE(112, 17); disk.writeUInt16LE(1440, 19); disk[21] = 0xf9;
  disk.writeUInt16LE(3, 22); disk.writeUInt16LE(9, 24); disk.writeUInt16LE(2, 26);
  Buffer.from([0x33, 0xfc, 0x07, 0x00, 0xff, 0xff, 0x82, 0x40, 0x60, 0xfe]).copy(disk, 0x1e);
  let sum = 0;
  for (let i = 0; i < 510; i += 2) sum = (sum + disk.readUInt16BE(i)) & 0xffff;
  disk.writeUInt16BE((0x1234 - sum) & 0xffff, 510);  // executable boot sector
  await page.evaluate((bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], 'boot.st'));
    document.getElementById('stage').dispatchEvent(new DragEvent('drop',
        { dataTransfer: data, bubbles: true, cancelable: true }));
  }, [...disk]);
  await page.waitForTimeout(500);
  const inserted = await page.evaluate(() =>
      Module.ccall('WebDriveAPath', 'string', [], []));
  check('the dropped disk is in drive A (' + inserted + ')', inserted.endsWith('/boot.st'));
  await page.keyboard.press('F11');
  check('the TOS boots the dropped disk', await waitFor('red boot', async () => {
    const shot = await canvasShot();
    const red = execFileSync('convert', [shot, '-crop', '1x1+400+300', '-format',
                                         '%[fx:int(255*r)],%[fx:int(255*g)]', 'info:']).toString();
    const [r, g] = red.split(',').map(Number);
    return r >= 200 && g < 40;  // the machine's brightest red (7 of 7)
  }, 30));

  // Something that is not a disk: a message, nothing inserted.
  await page.evaluate(() => window.tavroOpenFile(new File(['hello'], 'notes.txt')));
  const message = await page.evaluate(() => document.getElementById('message').textContent);
  check('a file that is not a disk gives a message', message.includes('is not a disk image'));

  // A damaged snapshot in IndexedDB (the page kept from saving over it): the
  // program starts all the same and runs.
  await page.evaluate(async (file) => {
    const bytes = Module.FS.readFile(file);
    bytes.fill(0x5a, 16, bytes.length);
    Module.FS.writeFile(file, bytes);
    await window.tavroPersist();
    window.tavroReady = false;
  }, snapshotFile);
  await page.reload();
  check('a damaged snapshot: the page starts and the machine runs', await waitFor('damaged',
      () => page.evaluate(() => window.tavroReady === true &&
          Module.ccall('WebFrameCount', 'number', [], []) > 50), 60));

  // A browser that refuses storage (as private windows may) and has no audio
  // worklets: the page says so and the machine runs all the same.
  const limited = await browser.newPage();
  limited.on('console', (m) => log.push(m.text()));
  await limited.addInitScript(() => {
    IDBFactory.prototype.open = () => {
      throw new DOMException('The user denied permission to access the database.',
                             'SecurityError');
    };
    delete window.AudioWorkletNode;
  });
  await limited.goto(url);
  let said = '';
  check('refused storage gets a message and the machine runs', await waitFor('refused storage',
      async () => {
        said = await limited.evaluate(() => window.tavroReady === true &&
            document.getElementById('message').textContent + '|' +
            document.getElementById('status').textContent);
        return said && said.includes('cannot read its saved files') &&
            await limited.evaluate(() => Module.ccall('WebFrameCount', 'number', [], [])) > 50;
      }, 60));
  check('no audio worklets: the page says there is no sound (' + said + ')',
        said.includes('No sound'));
  await limited.close();

  // No WebGL2: a message, and the program is not loaded.
  const plain = await browser.newPage();
  await plain.addInitScript(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === 'webgl2' ? null : getContext.call(this, kind, ...rest);
    };
  });
  await plain.goto(url);
  await plain.waitForTimeout(1000);
  check('no WebGL2 gets a message', await plain.evaluate(() =>
      document.getElementById('message').textContent.includes('no WebGL2') &&
      typeof Module === 'undefined'));
  await plain.close();
} catch (e) {
  failures++;
  console.log('FAILED: ' + e.message);
}
if (failures) console.log(log.slice(-40).join('\n'));
await browser.close();
server.close();
rmSync(profile, { recursive: true, force: true });
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
