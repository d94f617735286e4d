// The page around the program: loading with progress, the home folder kept
// in IndexedDB, disks picked or dropped, the changed disk downloaded, and
// clear messages when the browser lacks what Tavro needs.
'use strict';

(function () {
  const home = '/home/web_user';  // the program's home folder lives below it
  const disks = home + '/.local/share/tavro/disks';
  const status = document.getElementById('status');
  const progress = document.getElementById('progress');
  const messageBox = document.getElementById('message');
  const canvas = document.getElementById('canvas');
  const stage = document.getElementById('stage');
  const diskTypes = ['.st', '.msa', '.dim', '.fdi', '.zip'];
  const romTypes = ['.img', '.rom', '.tos'];

  function setStatus(text) { status.textContent = text; }
  function showMessage(text) {
    messageBox.textContent = text;
    messageBox.classList.add('shown');
  }
  function hideMessage() { messageBox.classList.remove('shown'); }
  // The program's message boxes (it has no others in a browser).
  window.tavroShowMessage = (caption, text) =>
    showMessage(caption + ': ' + text + '\n(Click to go on.)');
  messageBox.addEventListener('click', () => { if (window.tavroReady) hideMessage(); });

  // WebGL2 draws the picture and the menus: without it nothing can run.
  const probe = document.createElement('canvas');
  if (!probe.getContext('webgl2')) {
    setStatus('Cannot start');
    showMessage('This browser has no WebGL2, which Tavro needs to draw the machine\'s picture.\n' +
                'Try a current browser, or turn on hardware acceleration in its settings.');
    return;
  }
  // Sound needs Web Audio with audio worklets (pages from https or from this
  // computer); without it the machine runs silent.
  const hasAudio = (typeof AudioContext !== 'undefined' || typeof webkitAudioContext !== 'undefined') &&
                   typeof AudioWorkletNode !== 'undefined';

  // Options a link may give (?run&fast-disk&line-mode=0&machine=ste): a
  // fixed list, nothing that names a file.
  const args = [];
  const query = new URLSearchParams(location.search);
  if (query.has('run')) args.push('--run');
  if (query.has('fast-disk')) args.push('--fast-disk');
  if (query.has('warp')) args.push('--warp');
  if (/^[0-3]$/.test(query.get('line-mode') || '')) args.push('--line-mode', query.get('line-mode'));
  if (/^(stfm|ste)$/.test(query.get('machine') || '')) args.push('--machine', query.get('machine'));

  // The program's sound device: an AudioWorklet (tavro-audio.js) at the
  // machine's 44,100 Hz. Browsers start sound only after a click or a key;
  // until then the device says it cannot tell what it played, and the program
  // paces itself by the clock.
  const audio = { context: null, node: null, written: 0, played: 0, generation: 0, heardAt: 0 };
  // Playing: the context runs and the worklet has reported lately (one that
  // stopped taking samples must not hold the machine).
  function audioRuns() {
    return audio.node !== null && audio.context.state === 'running' &&
           performance.now() - audio.heardAt < 500;
  }
  function resumeAudio() {
    if (audio.context && audio.context.state === 'suspended') audio.context.resume();
  }
  for (const kind of ['keydown', 'mousedown', 'touchstart'])
    document.addEventListener(kind, resumeAudio, true);
  window.tavroAudio = {
    open() {
      if (audio.context) return true;
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return false;
      try {
        audio.context = new Context({ sampleRate: 44100 });
      } catch (e) {
        console.warn('Tavro: no sound: ' + e);
        return false;
      }
      if (!audio.context.audioWorklet) {
        // Only pages from https or from this computer get audio worklets.
        console.warn('Tavro: no sound: this page cannot use an audio worklet');
        audio.context.close();
        audio.context = null;
        return false;
      }
      audio.context.audioWorklet.addModule('tavro-audio.js').then(() => {
        if (!audio.context) return;
        const node = new AudioWorkletNode(audio.context, 'tavro-sound',
                                          { numberOfInputs: 0, outputChannelCount: [1] });
        node.port.onmessage = (event) => {
          audio.heardAt = performance.now();
          if (event.data.generation === audio.generation) audio.played = event.data.played;
        };
        node.port.postMessage({ clear: audio.generation });
        node.connect(audio.context.destination);
        audio.node = node;
      }).catch((e) => console.warn('Tavro: no sound: ' + e));
      return true;
    },
    close() {
      if (audio.context) audio.context.close();
      audio.context = null;
      audio.node = null;
    },
    start() {
      audio.generation++;
      audio.written = 0;
      audio.played = 0;
      if (audio.node) audio.node.port.postMessage({ clear: audio.generation });
      resumeAudio();
      return audio.context !== null;
    },
    stop() {
      this.start();
      if (audio.context && audio.context.state === 'running') audio.context.suspend();
    },
    queuedBytes() {
      return audioRuns() ? 2 * Math.max(0, audio.written - audio.played) : -1;
    },
    // Samples (16-bit) into the player; dropped while it does not play.
    queue(samples) {
      if (!audioRuns()) return true;
      const block = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; i++) block[i] = samples[i] / 32768;
      audio.node.port.postMessage({ samples: block }, [block.buffer]);
      audio.written += samples.length;
      return true;
    },
  };

  let storageWorks = true;
  let syncing = null;
  let syncAgain = false;

  // Writes the home folder's changes to IndexedDB. A failure (storage full
  // or denied) is said once; the files stay in the page's memory.
  function persist() {
    if (!storageWorks) return Promise.resolve(false);
    if (syncing) {
      syncAgain = true;
      return syncing;
    }
    syncing = new Promise((resolve) => {
      Module.FS.syncfs(false, (error) => {
        syncing = null;
        if (error) {
          storageWorks = false;
          showMessage('Tavro cannot keep its files in this browser (' + (error.message || error) +
                      ').\nSettings, snapshots and disk changes last only until the page is ' +
                      'closed; download a changed disk to keep it.\n(Click to go on.)');
          resolve(false);
          return;
        }
        if (syncAgain) {
          syncAgain = false;
          persist().then(resolve);
        } else {
          resolve(true);
        }
      });
    });
    return syncing;
  }

  function fetchInto(url, path) {
    Module.addRunDependency('fetch ' + path);
    fetch(url).then((r) => {
      if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
      return r.arrayBuffer();
    }).then((bytes) => {
      Module.FS.writeFile(path, new Uint8Array(bytes));
    }).catch((e) => {
      console.warn('Tavro: ' + url + ' not loaded: ' + e);
    }).finally(() => Module.removeRunDependency('fetch ' + path));
  }

  window.Module = {
    canvas: canvas,
    arguments: args,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    setStatus: (text) => { if (text) setStatus(text); },
    preRun: [function () {
      const FS = Module.FS;
      // The free TOS, its README and licence, where the program looks for them.
      FS.mkdirTree('/tavro/data/tos');
      for (const name of ['tos-free-256k-uk.img', 'README.md', 'COPYING'])
        fetchInto('tos/' + name, '/tavro/data/tos/' + name);
      // The home folder from IndexedDB, before the program reads its settings.
      FS.mkdirTree(home);
      FS.mount(Module.IDBFS, {}, home);
      Module.addRunDependency('home folder');
      FS.syncfs(true, (error) => {
        if (error) {
          storageWorks = false;
          showMessage('Tavro cannot read its saved files in this browser (' +
                      (error.message || error) + ').\nIt starts afresh, and keeps nothing ' +
                      'after the page is closed.\n(Click to go on.)');
        }
        Module.removeRunDependency('home folder');
      });
    }],
    onRuntimeInitialized: function () {
      window.tavroReady = true;
      progress.hidden = true;
      setStatus(hasAudio ? 'Click the picture for sound and mouse' :
                'No sound: this browser has no Web Audio');
      setInterval(() => { flushDisk(); persist(); }, 2000);
      canvas.focus();
    },
    onExit: function () {
      persist();
      showMessage('Tavro has ended. Reload the page to start it again.');
    },
    onAbort: function (what) {
      showMessage('Tavro stopped: ' + what + '\nReload the page to start it again.');
    },
    // The program with a progress bar while it downloads.
    instantiateWasm: function (imports, done) {
      fetch('tavro.wasm').then(async (response) => {
        if (!response.ok) throw new Error('tavro.wasm: ' + response.status);
        const total = Number(response.headers.get('Content-Length')) || 0;
        const reader = response.body.getReader();
        const parts = [];
        let got = 0;
        for (;;) {
          const { done: end, value } = await reader.read();
          if (end) break;
          parts.push(value);
          got += value.length;
          if (total) progress.value = got / total;
          setStatus('Loading Tavro: ' + Math.round(got / 1024) + ' KB' +
                    (total ? ' of ' + Math.round(total / 1024) + ' KB' : ''));
        }
        const bytes = new Uint8Array(got);
        let at = 0;
        for (const p of parts) { bytes.set(p, at); at += p.length; }
        setStatus('Starting Tavro');
        return WebAssembly.instantiate(bytes, imports);
      }).then((result) => done(result.instance, result.module)).catch((e) => {
        setStatus('Cannot start');
        showMessage('Tavro could not be loaded: ' + e.message);
      });
      return {};
    },
  };

  // Where a file opened now is kept: under its own name, unless a different
  // file (a disk the machine has written to, say) is kept there already;
  // that one stays, and the new file takes "name (2).st" and so on.
  function keptPath(name, bytes) {
    const dot = name.lastIndexOf('.');
    const stem = dot > 0 ? name.slice(0, dot) : name;
    const type = dot > 0 ? name.slice(dot) : '';
    for (let n = 1; ; n++) {
      const path = disks + '/' + (n === 1 ? name : stem + ' (' + n + ')' + type);
      let kept;
      try {
        kept = Module.FS.readFile(path);
      } catch (e) {
        return path;  // nothing there
      }
      if (kept.length === bytes.length && kept.every((b, i) => b === bytes[i])) return path;
    }
  }

  // A picked or dropped file: a disk image (or a zip holding one) goes into
  // drive A, a ROM image into the ROM list; it is kept in the home folder.
  async function openFile(file) {
    const name = file.name.replace(/[\/\\\0]/g, '_');
    const lower = name.toLowerCase();
    const known = diskTypes.concat(romTypes).some((t) => lower.endsWith(t));
    if (!known) {
      showMessage('"' + file.name + '" is not a disk image.\nTavro opens .st, .msa, .dim and ' +
                  '.fdi disk images (also inside a .zip) and TOS images (.img, .rom, .tos).\n' +
                  '(Click to go on.)');
      return;
    }
    if (!window.tavroReady) return;
    flushDisk();  // a changed disk of the same name is told apart by its bytes
    const bytes = new Uint8Array(await file.arrayBuffer());
    Module.FS.mkdirTree(disks);
    const path = keptPath(name, bytes);
    Module.FS.writeFile(path, bytes);
    Module.ccall('WebDropFile', 'number', ['string'], [path]);
    setStatus('Opened ' + name);
    persist();
  }
  window.tavroOpenFile = openFile;
  window.tavroPersist = persist;

  document.getElementById('picker').addEventListener('change', (e) => {
    if (e.target.files.length) openFile(e.target.files[0]);
    e.target.value = '';
  });
  stage.addEventListener('dragover', (e) => {
    e.preventDefault();
    stage.classList.add('dropping');
  });
  stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  stage.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dropping');
    if (e.dataTransfer.files.length) openFile(e.dataTransfer.files[0]);
  });

  // The machine's changes to the disk in drive A written into its file: true
  // when the file holds them.
  function flushDisk() {
    if (!window.tavroReady) return false;
    try {
      return Module.ccall('WebFlushDriveA', 'number', [], []) === 1;
    } catch (e) {
      return false;  // the program has ended
    }
  }

  // The disk in drive A as it is now, changes included.
  document.getElementById('download').addEventListener('click', () => {
    if (!window.tavroReady) return;
    const path = Module.ccall('WebDriveAPath', 'string', [], []);
    if (!path) {
      showMessage('Drive A is empty.\n(Click to go on.)');
      return;
    }
    if (!flushDisk()) {
      showMessage('The changes to the disk in drive A cannot be written into its file (a disk ' +
                  'inside a .zip is not written to).\nThe download holds the disk as it was ' +
                  'opened.\n(Click to go on.)');
    }
    const bytes = Module.FS.readFile(path);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = path.split('/').pop();
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  document.getElementById('fullscreen').addEventListener('click', () => {
    if (canvas.requestFullscreen) canvas.requestFullscreen();
  });

  // Leaving the page (or hiding it) saves the machine as Quit does, so the
  // next visit resumes it, with the settings and the disk's changes.
  function saveMachine() {
    if (!window.tavroReady) return;
    try {
      Module.ccall('WebSaveDefaultSnapshot', 'number', [], []);
      Module.ccall('WebSaveSettings', 'number', [], []);
    } catch (e) {
      return;  // the program has ended
    }
    flushDisk();
    persist();
  }
  window.tavroSaveMachine = () => { saveMachine(); return persist(); };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') saveMachine();
  });
  window.addEventListener('pagehide', saveMachine);

  const script = document.createElement('script');
  script.src = 'tavro.js';
  script.onerror = () => showMessage('Tavro could not be loaded (tavro.js is missing).');
  document.body.appendChild(script);
})();
