// The web page in Debian's Chromium, headless, served from 127.0.0.1: the
// free TOS boots to the native golden desktop (the same bytes), a click gives
// the mouse to the machine and starts the sound, a move opens the Desk menu,
// the machine saved before a reload is back after it (and goes to the desktop
// program and back), the settings are kept, a dropped disk is booted by the
// TOS and written to, the download gives the changed disk, a gamepad's stick
// and button reach the machine, the picture goes full screen and back; files
// that are not disks, a damaged snapshot, refused or full storage, no audio
// worklets and no WebGL2 get their messages and lose nothing stored.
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
// The gamepad the pages see: none until the test connects it (as browsers
// show one only once the user touched it).
await browser.addInitScript(() => {
  const pad = { id: 'Test pad (STANDARD GAMEPAD)', index: 0, connected: false,
                mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0],
                buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
  Object.defineProperty(navigator, 'getGamepads',
                        { value: () => [pad.connected ? pad : null, null, null, null] });
  window.testPad = {
    connect() {
      pad.connected = true;
      pad.timestamp = performance.now();
      const event = new Event('gamepadconnected');
      event.gamepad = pad;
      window.dispatchEvent(event);
    },
    set(axes, fire) {
      pad.axes = [axes[0], axes[1], 0, 0];
      pad.buttons[0] = { pressed: fire, value: fire ? 1 : 0 };
      pad.timestamp = performance.now();
    },
  };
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
// Pixels that differ between two pictures (ImageMagick, exactly), -1 when
// they cannot be compared.
function differing(a, b) {
  try {
    execFileSync('compare', ['-metric', 'AE', a, b, 'null:'], { stdio: 'pipe' });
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
// The colour at the middle of the picture, 0-255 a channel.
async function centreColour() {
  const shot = await canvasShot();
  return execFileSync('convert', [shot, '-crop', '1x1+400+300', '-format',
                                  '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]', 'info:'])
      .toString().split(',').map(Number);
}
// The machine's full-intensity colours and black, told apart with room.
function sameColour(a, b) { return a.every((v, i) => Math.abs(v - b[i]) < 40); }
// The page test's boot program (boot_disk.S), assembled.
function bootCode() {
  const dir = mkdtempSync(join(work, 'boot-'));
  execFileSync('m68k-linux-gnu-as', ['-m68000', '-o', join(dir, 'boot.o'),
                                     new URL('boot_disk.S', import.meta.url).pathname]);
  execFileSync('m68k-linux-gnu-objcopy', ['-O', 'binary', '-j', '.text', join(dir, 'boot.o'),
                                          join(dir, 'boot.bin')]);
  const code = readFileSync(join(dir, 'boot.bin'));
  rmSync(dir, { recursive: true, force: true });
  return code;
}
// A file dropped on the page, as a browser drops one.
async function dropFile(target, name, bytes) {
  await target.evaluate(([file, data]) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], file));
    document.getElementById('stage').dispatchEvent(new DragEvent('drop',
        { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [name, [...bytes]]);
  await target.waitForTimeout(500);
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

  // The program wrote its settings when the page went (it never exits
  // there), without the options the page's address gave for the visit.
  const home = '/home/web_user/.local/share/tavro';
  const ini = await page.evaluate((file) => {
    try { return new TextDecoder().decode(Module.FS.readFile(file)); } catch { return ''; }
  }, home + '/Tavro.ini');
  check('the settings were saved when the page went', /\[Machine\]/.test(ini));
  check('without the address\'s options', /FastDisk=0/.test(ini));

  // "Use PC Joystick" on, for the gamepad below (the page kept from saving
  // over it when it goes).
  await page.evaluate(async ([file, text]) => {
    Module.FS.writeFile(file, text.includes('bUseJoystick=') ?
        text.replace(/bUseJoystick=\d+/, 'bUseJoystick=1') : text + '\n[Machine]\nbUseJoystick=1\n');
    await window.tavroPersist();
    window.tavroReady = false;
  }, [home + '/Tavro.ini', ini]);
  await page.reload();
  check('the page loads with the joystick on', await waitFor('ready with joystick',
      () => page.evaluate(() => window.tavroReady === true), 60));

  // A disk dropped on the page, then F11 (reset): the TOS boots from it. Its
  // boot sector (boot_disk.S) writes itself into sector 20 of the disk and
  // turns the background blue, then shows joystick 1 in it.
  const disk = Buffer.alloc(737280);
  disk.writeUInt16BE(0x601c, 0);  // bra.s over the parameter block
  disk.writeUInt16LE(512, 11); disk[13] = 2; disk.writeUInt16LE(1, 14); disk[16] = 2;
  disk.writeUInt16LE(112, 17); disk.writeUInt16LE(1440, 19); disk[21] = 0xf9;
  disk.writeUInt16LE(3, 22); disk.writeUInt16LE(9, 24); disk.writeUInt16LE(2, 26);
  bootCode().copy(disk, 0x1e);
  let sum = 0;
  for (let i = 0; i < 510; i += 2) sum = (sum + disk.readUInt16BE(i)) & 0xffff;
  disk.writeUInt16BE((0x1234 - sum) & 0xffff, 510);  // executable boot sector
  await dropFile(page, 'boot.st', disk);
  const inserted = await page.evaluate(() =>
      Module.ccall('WebDriveAPath', 'string', [], []));
  check('the dropped disk is in drive A (' + inserted + ')', inserted.endsWith('/boot.st'));
  await page.keyboard.press('F11');
  const [blue, red, yellow, black] = [[0, 0, 255], [255, 0, 0], [255, 255, 0], [0, 0, 0]];
  check('the TOS boots the dropped disk, which writes to itself', await waitFor('written',
      async () => sameColour(await centreColour(), blue), 30));

  // The download button gives the disk with the machine's change. The key
  // press above gave the mouse to the machine: the user's Escape takes it
  // back (headless, the browser's own Escape does not reach it).
  await page.evaluate(() => document.exitPointerLock());
  const expected = Buffer.from(disk);
  disk.copy(expected, 20 * 512, 0, 512);
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.click('#download')]);
  const got = readFileSync(await download.path());
  check('the download is named after the disk (' + download.suggestedFilename() + ')',
        download.suggestedFilename() === 'boot.st');
  check('the downloaded disk holds the machine\'s write', got.equals(expected));

  // A gamepad connected now (browsers show one only once it is touched,
  // mostly after the page loaded): its stick and button reach the machine.
  await page.evaluate(() => window.testPad.connect());
  const pad = [
    ['fire and right', [1, 0], true, yellow],
    ['let go', [0, 0], false, black],
    ['up', [0, -1], false, blue],
    ['fire alone', [0.2, 0.1], true, red],
  ];
  for (const [name, axes, fire, colour] of pad) {
    await page.evaluate(([a, f]) => window.testPad.set(a, f), [axes, fire]);
    let seen = [];
    const ok = await waitFor('gamepad ' + name,
        async () => sameColour(seen = await centreColour(), colour), 10);
    check('gamepad ' + name + ' reaches the machine (' + seen + ')', ok);
  }

  // Full screen through the browser: the page's button, then back.
  await page.click('#fullscreen');
  check('the button puts the picture in full screen', await waitFor('full screen', () =>
      page.evaluate(() => document.fullscreenElement === document.getElementById('canvas')), 5));
  await page.evaluate(() => document.exitFullscreen());
  check('and back', await waitFor('windowed', () => page.evaluate(() =>
      document.fullscreenElement === null && canvas.width === 800 && canvas.height === 600), 5));

  // The first disk again, as it came: the changed one kept stays as it is.
  await dropFile(page, 'boot.st', disk);
  const kept = await page.evaluate((dir) => [Module.ccall('WebDriveAPath', 'string', [], []),
                                             [...Module.FS.readFile(dir + '/boot.st')]],
                                   home + '/disks');
  check('a disk opened again with the name of a changed one goes beside it (' + kept[0] + ')',
        kept[0].endsWith('/boot (2).st') && Buffer.from(kept[1]).equals(expected));

  // Files that are not disks: a message, and drive A keeps its disk.
  const notDisks = [
    ['a name that is no disk\'s', 'notes.txt', Buffer.from('hello'), 'is not a disk image'],
    ['a disk\'s name, other bytes', 'broken.st', Buffer.from('hello'),
     'neither a disk image nor a TOS image'],
  ];
  for (const [name, file, bytes, words] of notDisks) {
    await page.evaluate(() => document.getElementById('message').classList.remove('shown'));
    await dropFile(page, file, bytes);
    const [said, drive] = await page.evaluate(() => [
      document.getElementById('message').classList.contains('shown') &&
          document.getElementById('message').textContent,
      Module.ccall('WebDriveAPath', 'string', [], [])]);
    check(name + ': the page says so (' + said + ')', said && said.includes(words));
    check(name + ': drive A keeps its disk', drive === kept[0]);
  }

  // A damaged snapshot in IndexedDB (the page kept from saving over it): the
  // program says so, starts afresh and keeps the damaged file aside.
  const damaged = await page.evaluate(async (file) => {
    const bytes = Module.FS.readFile(file);
    bytes.fill(0x5a, 16, bytes.length);
    Module.FS.writeFile(file, bytes);
    await window.tavroPersist();
    window.tavroReady = false;
    return [...bytes];
  }, snapshotFile);
  await page.reload();
  check('a damaged snapshot: the page starts and the machine runs', await waitFor('damaged',
      () => page.evaluate(() => window.tavroReady === true &&
          Module.ccall('WebFrameCount', 'number', [], []) > 50), 60));
  const aside = await page.evaluate((file) => [
    document.getElementById('message').textContent,
    [...Module.FS.readFile(file.replace('.Tavro', '-unreadable.Tavro'))]], snapshotFile);
  check('a damaged snapshot: the page says so (' + aside[0] + ')',
        aside[0].includes('cannot be resumed'));
  check('a damaged snapshot: kept aside whole', Buffer.from(aside[1]).equals(Buffer.from(damaged)));

  // Browsers that lack what the page needs: each gets its message, and the
  // machine runs where it can.
  const lacking = [
    ['storage refused (private windows)', true, 'cannot read its saved files', () => {
      IDBFactory.prototype.open = () => {
        throw new DOMException('The user denied permission to access the database.',
                               'SecurityError');
      };
    }],
    ['storage full', true, 'cannot keep its files', () => {
      IDBObjectStore.prototype.put = () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      };
    }],
    ['no audio worklets', true, 'No sound', () => { delete window.AudioWorkletNode; }],
    ['no WebGL2', false, 'no WebGL2', () => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : getContext.call(this, kind, ...rest);
      };
    }],
  ];
  for (const [name, runs, words, lack] of lacking) {
    const other = await browser.newPage();
    other.on('console', (m) => log.push(m.text()));
    await other.addInitScript(lack);
    await other.goto(url);
    let said = '';
    const ok = await waitFor(name, async () => {
      said = await other.evaluate(() => {
        // A save, so that storage is written to.
        if (window.tavroReady === true && !window.saveAsked) {
          window.saveAsked = true;
          window.tavroSaveMachine();
        }
        return document.getElementById('message').textContent + '|' +
            document.getElementById('status').textContent;
      });
      if (!said.includes(words)) return false;
      if (!runs) return await other.evaluate(() => typeof Module === 'undefined');
      return await other.evaluate(() => window.tavroReady === true &&
          Module.ccall('WebFrameCount', 'number', [], []) > 50);
    }, 60);
    check(name + ': the page says so' + (runs ? ' and the machine runs' : '') + ' (' + said + ')',
          ok);
    await other.close();
  }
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
