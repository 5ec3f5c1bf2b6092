// The page: the window's Design fields and Go, the rules, applying a rule,
// the pictures and the session's results file, on the library compiled to
// WebAssembly. A classic script: opened from the file system, Chromium
// refuses modules and workers made from a file: address.
//
// Two instances of the library run: one here, for what must answer at once
// (the fields' conversions, as the window converts them on leaving a field),
// and one in a Web Worker for everything that may take long (Go, rules,
// apply, pictures), so that the page never freezes and Cancel can stop it.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);

  // ------------------------------------------------------------ the library

  let lib = null;  // this thread's instance
  // The decimal mark of the browser's language, as the window takes its
  // region's: "0,05" under French.
  const mark = (1.5).toLocaleString(navigator.language).indexOf(',') >= 0 ? ',' : '.';

  let worker = null;
  let workerReady = null;
  let nextId = 1;
  const pending = new Map();

  function startWorker() {
    const source = '(' + parvolaneWorkerMain.toString() + ')(false);';
    const url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    worker = new Worker(url);
    URL.revokeObjectURL(url);
    workerReady = new Promise((resolve, reject) => {
      worker.onmessage = (event) => {
        const reply = event.data;
        if (reply.ready) {
          resolve();
          return;
        }
        const call = pending.get(reply.id);
        if (!call) return;
        pending.delete(reply.id);
        if (reply.error) call.reject(Object.assign(new Error(reply.error.message), {kind: reply.error.kind}));
        else call.resolve(reply.answer);
        updateBusy();
      };
      worker.onerror = (event) => reject(new Error(event.message || 'The library could not start'));
    });
  }

  let busyTimer = null;
  function updateBusy() {
    const working = pending.size > 0;
    clearTimeout(busyTimer);
    if (!working) {
      $('busy').hidden = true;
      $('cancel').hidden = true;
      setStatus('Ready.');
      return;
    }
    // Short calls never flash the indicator.
    busyTimer = setTimeout(() => {
      $('busy').hidden = false;
      $('cancel').hidden = false;
      setStatus('Working…');
    }, 150);
  }

  // One call of the library in the worker; rejects with the library's error
  // (kind and message), or with kind "cancelled".
  function call(op, request) {
    const id = nextId++;
    return workerReady.then(() => new Promise((resolve, reject) => {
      pending.set(id, {resolve, reject});
      worker.postMessage({id, op, request});
      updateBusy();
    }));
  }

  function cancel() {
    worker.terminate();
    const calls = [...pending.values()];
    pending.clear();
    startWorker();
    for (const c of calls) c.reject(Object.assign(new Error('Cancelled.'), {kind: 'cancelled'}));
    updateBusy();
    setStatus('Cancelled.');
  }

  function setStatus(text) { $('status').textContent = text; }

  // ------------------------------------------------------- the message box

  // The window's message box: modal, one OK button (Enter and Esc close it).
  let messageOpen = null;
  function showMessage(text) {
    const dialog = $('message');
    $('message-text').textContent = text;
    messageOpen = new Promise((resolve) => {
      dialog.addEventListener('close', function closed() {
        dialog.removeEventListener('close', closed);
        messageOpen = null;
        resolve();
      });
    });
    dialog.showModal();
    $('message-ok').focus();
    return messageOpen;
  }

  // The window's error display: the error's text, with a "." after a last
  // character beyond "." in the character table.
  function showError(error) {
    if (error.kind === 'cancelled') return Promise.resolve();
    let text = String(error.message || error);
    if (text.length > 0 && text.charCodeAt(text.length - 1) > 46) text += '.';
    return showMessage(text);
  }

  // ------------------------------------------------------------ Design

  // The stored parameters, the window's defaults.
  const params = {alpha: 0.05, nmbTest: 2, kfix: 1, a1fix: 0, precis: 0.0001};
  const halfK = () => Math.trunc(params.nmbTest / 2);
  const readDecimal = (text) => lib.parseDecimal(text, mark);
  const readCount = (text) => lib.parseCount(text, mark);
  const writeDecimal = (value) => lib.formatDecimal(value, mark);
  const writeCount = (value) => lib.formatInteger(value);
  const readDecimalDot = (text) => lib.parseDecimal(text, '.');

  // The five validators: reading, the value on failure, the range rules in
  // order, the message, and what follows in a neighbouring field.
  const validators = {
    alpha: {
      member: 'alpha', read: readDecimal, write: writeDecimal, failure: () => 0.05,
      rules: [[(v) => !(v >= 0), () => 0], [(v) => v > 1, () => 0.05]],
      message: 'alpha out of Range',
    },
    tests: {
      member: 'nmbTest', read: readCount, write: writeCount, failure: () => 2,
      rules: [[(v) => v < 2, () => 2]],
      message: 'n out of Range',
      followUp: () => { if (!$('mode-alpha').checked) $('kfix').value = writeCount(halfK()); },
    },
    kfix: {
      member: 'kfix', read: readCount, write: writeCount, failure: halfK,
      rules: [[(v) => v < 0, halfK]],
      message: 'k out of Range',
      followUp: () => { if (params.kfix > 0) $('a1fix').value = writeDecimal(0); },
    },
    a1fix: {
      member: 'a1fix', read: readDecimal, write: writeDecimal, failure: () => 0,
      rules: [[(v) => !(v >= 0), () => 0], [(v) => v > 1, () => 0.05]],
      message: 'alpha" out of Range',
      followUp: () => { if (params.a1fix > 0) $('kfix').value = writeCount(0); },
    },
    precis: {
      member: 'precis', read: readDecimal, write: writeDecimal, failure: () => 0.001,
      rules: [[(v) => !(v >= 0), () => 0.001], [(v) => !(v < 0.01), () => 0.001]],
      message: 'Precision out of Range',
    },
  };

  // A rejected field's message is on its way: no other field validates,
  // and a click that left the field (on Go!, on a mode) is dropped.
  let rejectionPending = false;

  // Runs a field's validator; returns whether it accepted the text. A
  // rejection shows the message, then puts the focus back into the field.
  function validate(id) {
    const v = validators[id];
    const field = $(id);
    let accepted = true;
    let value;
    try {
      value = v.read(field.value);
    } catch (e) {
      value = v.failure();
      accepted = false;
    }
    for (const [fires, replacement] of v.rules) {
      if (fires(value)) {
        value = replacement();
        accepted = false;
      }
    }
    params[v.member] = value;
    field.value = v.write(value);
    if (!accepted) {
      rejectionPending = true;
      // After the focus move in progress, so that the box takes the focus
      // and gives it back to the field.
      setTimeout(() => showMessage(v.message).then(() => {
        rejectionPending = false;
        if (!field.disabled) field.focus();
        field.select();
      }), 0);
    }
    if (v.followUp) v.followUp();
    return accepted;
  }

  function onFieldLeft(event) {
    // Leaving the page (another tab, another program) is no move between
    // controls, nor is the message box taking the focus.
    if (rejectionPending || messageOpen || !document.hasFocus()) return;
    if (event.relatedTarget && event.relatedTarget.closest && event.relatedTarget.closest('#message')) return;
    validate(event.target.id);
  }

  function modeK() {
    params.a1fix = 0;
    params.kfix = halfK();
    $('kfix').value = writeCount(params.kfix);
    $('a1fix').disabled = true;
    $('a1fix').value = writeDecimal(params.a1fix);
    $('kfix').disabled = false;
  }

  function modeAlpha() {
    params.kfix = 0;
    params.a1fix = 0.05;
    $('a1fix').value = writeDecimal(params.a1fix);
    $('kfix').disabled = true;
    $('kfix').value = writeCount(params.kfix);
    $('a1fix').disabled = false;
  }

  // The session's results file: the header the window writes when it
  // creates the file, then one line per completed run.
  const resultLines = [];
  let goRunning = false;

  // Go!: reads the five fields as they stand, searches, adds the run's line,
  // shows the message and clears the mode, as the window's Go! does.
  async function go() {
    if (goRunning || rejectionPending || messageOpen) return;
    goRunning = true;
    try {
      const steps = [['alpha', 'alpha', readDecimal], ['nmbTest', 'tests', readCount], ['kfix', 'kfix', readCount],
        ['a1fix', 'a1fix', readDecimal], ['precis', 'precis', readDecimal]];
      for (const [member, id, read] of steps) {
        try {
          params[member] = read($(id).value);
        } catch (e) {
          await showError(e);
          return;
        }
      }
      let reply;
      try {
        reply = await call('windowSearch', {...params, mark});
      } catch (e) {
        await showError(e);
        return;
      }
      resultLines.push(reply.line);
      $('log').textContent = resultLines.join('').replace(/\r\n/g, '\n');
      $('design-result').textContent = reply.message + (reply.level === null ? '' :
        '\n\nLevel of the rule: ' + writeDecimal(reply.level));
      drawLevels({...params});
      await showMessage(reply.message);
      $('mode-k').checked = false;
      $('mode-alpha').checked = false;
      $('a1fix').disabled = true;
      $('kfix').disabled = true;
    } finally {
      goRunning = false;
    }
  }

  function downloadResults() {
    const text = lib.resultsHeader() + resultLines.join('');
    download(new Blob([text], {type: 'text/plain'}), 'Results.pvl');
  }

  // ------------------------------------------------------------ downloads

  function download(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  const pictures = {};  // kind -> the SVG text shown

  function showPicture(kind, element, svg) {
    pictures[kind] = svg;
    $(element).innerHTML = svg;
    const drawn = $(element).querySelector('svg');
    if (drawn) {
      drawn.setAttribute('role', 'img');
      drawn.setAttribute('aria-label', {levels: 'Level curves', rules: 'Rules picture', pvalues: 'P-value picture'}[kind]);
    }
  }

  function downloadSvg(kind) {
    if (!pictures[kind]) return;
    download(new Blob([pictures[kind]], {type: 'image/svg+xml'}), 'parvolane-' + kind + '.svg');
  }

  // PNG through a canvas, at twice the picture's size in points.
  function downloadPng(kind) {
    const svg = pictures[kind];
    if (!svg) return;
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = Math.ceil(image.width * 2);
      canvas.height = Math.ceil(image.height * 2);
      const context = canvas.getContext('2d');
      context.fillStyle = '#fff';
      context.fillRect(0, 0, canvas.width, canvas.height);
      context.drawImage(image, 0, 0, canvas.width, canvas.height);
      canvas.toBlob((blob) => download(blob, 'parvolane-' + kind + '.png'), 'image/png');
    };
    image.src = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(svg)));
  }

  function drawLevels(p) {
    call('figure', {kind: 'levels', request: {alpha: p.alpha, tests: p.nmbTest, k_fixed: p.kfix,
      alpha_fixed: p.a1fix, precision: p.precis}})
      .then((svg) => showPicture('levels', 'levels-picture', svg))
      .catch((e) => { $('levels-picture').textContent = e.kind === 'cancelled' ? '' : e.message; });
  }

  // ------------------------------------------------------------ Rules

  // A form's number, read as the fields read theirs; the message names the
  // field.
  function number(id, label) {
    try {
      return readDecimal($(id).value);
    } catch (e) {
      throw Object.assign(new Error(label + ': ' + e.message), {kind: 'usage'});
    }
  }
  function count(id, label) {
    try {
      return readCount($(id).value);
    } catch (e) {
      throw Object.assign(new Error(label + ': ' + e.message), {kind: 'usage'});
    }
  }

  // A correlation matrix typed or read: rows of numbers, by the companion's
  // reader in the worker.
  async function correlationOf(textId) {
    return call('readCorrelation', {text: $(textId).value});
  }

  async function runRules(event) {
    event.preventDefault();
    $('rules-error').textContent = '';
    try {
      const request = {alpha: number('rules-alpha', 'alpha'), tests: count('rules-tests', 'tests'),
        precision: number('rules-precision', 'precision')};
      const kind = $('rules-effect-kind').value;
      if (kind !== 'none') request[kind] = number('rules-effect', kind === 'effect' ? 'effect' : 'single power');
      if ($('rules-with-effect').value.trim() !== '') request.with_effect = count('rules-with-effect', 'with effect');
      const model = $('rules-model').value;
      if (model === 'rho') request.rho = number('rules-rho', 'rho');
      if (model === 'matrix') {
        request.correlation = await correlationOf('rules-correlation');
        request.simulations = count('rules-simulations', 'simulations');
        request.seed = $('rules-seed').value.trim();
      }
      if ($('rules-two-sided').checked) request.two_sided = true;
      const answer = await call('rules', request);
      showRules(answer);
      const svg = await call('figure', {kind: 'rules', request});
      showPicture('rules', 'rules-picture', svg);
    } catch (e) {
      if (e.kind !== 'cancelled') $('rules-error').textContent = e.message;
    }
  }

  function cellText(value) {
    if (value === null || value === undefined) return '';
    if (typeof value === 'number') return Number.isInteger(value) ? String(value) : writeDecimal(value);
    if (typeof value === 'boolean') return value ? 'yes' : 'no';
    return String(value);
  }

  function fillTable(table, rows, columns, marked) {
    table.replaceChildren();
    const head = table.createTHead().insertRow();
    for (const c of columns) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = c;
      head.appendChild(th);
    }
    const body = table.createTBody();
    rows.forEach((row, i) => {
      const tr = body.insertRow();
      if (marked && marked(row, i)) tr.className = 'recommended';
      for (const c of columns) tr.insertCell().textContent = cellText(row[c]);
    });
  }

  function showRules(answer) {
    const rows = answer.rules || [];
    const columns = rows.length ? Object.keys(rows[0]) : [];
    const best = answer.recommended;
    fillTable($('rules-table'), rows, columns, (row) => best && row.kp === best.kp);
    $('rules-summary').textContent = best
      ? 'Recommended: k′ = ' + best.kp + ' at alpha′ = ' + writeDecimal(best.alphaOpt) + ', power ' +
        writeDecimal(best.power) + ' (marked).'
      : '';
  }

  // ------------------------------------------------------------ Apply

  async function runApply(event) {
    event.preventDefault();
    $('apply-error').textContent = '';
    $('apply-decision').textContent = '';
    try {
      const read = {text: $('apply-pvalues').value};
      if ($('apply-column').value.trim() !== '') read.column = $('apply-column').value.trim();
      if ($('apply-decimal-comma').checked) read.decimal_comma = true;
      const pvalues = await call('readPValues', read);
      const request = {pvalues, alpha: number('apply-alpha', 'alpha'), k_fixed: count('apply-k-fixed', 'k fixed'),
        alpha_fixed: number('apply-alpha-fixed', 'alpha fixed'), precision: number('apply-precision', 'precision')};
      const answer = await call('apply', request);
      const rows = Object.entries(answer).filter(([, v]) => typeof v !== 'object' || v === null)
        .map(([key, value]) => ({key, value}));
      fillTable($('apply-result'), rows, ['key', 'value']);
      $('apply-decision').textContent = (answer.reject ? 'Reject' : 'Do not reject') + ' the combined null: ' +
        answer.significant + ' of ' + answer.k + ' p-values are at most alpha′ = ' + writeDecimal(answer.alphaOpt) +
        ', and the rule needs k′ = ' + answer.kOpt + '.';
      const svg = await call('figure', {kind: 'pvalues', request});
      showPicture('pvalues', 'pvalues-picture', svg);
    } catch (e) {
      if (e.kind !== 'cancelled') $('apply-error').textContent = e.message;
    }
  }

  function readFileInto(input, textarea) {
    const file = input.files && input.files[0];
    if (!file) return;
    file.text().then((text) => { $(textarea).value = text; });
  }

  // ------------------------------------------------------------ start

  function wire() {
    for (const id of Object.keys(validators)) {
      const field = $(id);
      field.addEventListener('blur', onFieldLeft);
      field.addEventListener('focus', () => field.select());
      // Enter is Go!, as a click on it: the field is left first.
      field.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        if (validate(id)) go();
      });
    }
    $('mode-k').addEventListener('change', () => { if ($('mode-k').checked) modeK(); });
    $('mode-alpha').addEventListener('change', () => { if ($('mode-alpha').checked) modeAlpha(); });
    // A click that left a rejected field is dropped, as the window drops it.
    for (const id of ['mode-k', 'mode-alpha']) {
      $(id).addEventListener('click', (event) => {
        if (rejectionPending) {
          event.preventDefault();
        }
      });
    }
    $('go').addEventListener('click', () => { if (!rejectionPending) go(); });
    // Alt+G runs Go! where the focus is, its field not left; G alone does on
    // a button or a radio button.
    document.addEventListener('keydown', (event) => {
      if (event.key !== 'g' && event.key !== 'G') return;
      const onButton = event.target.matches && event.target.matches('button, input[type=radio]');
      if ((event.altKey && !event.ctrlKey && !event.metaKey) || (onButton && !event.altKey && !event.ctrlKey &&
          !event.metaKey && event.target.closest('#design'))) {
        event.preventDefault();
        go();
      }
    });
    $('message-ok').addEventListener('click', () => $('message').close());
    $('download-results').addEventListener('click', downloadResults);
    $('cancel').addEventListener('click', cancel);
    $('rules-form').addEventListener('submit', runRules);
    $('apply-form').addEventListener('submit', runApply);
    $('apply-file').addEventListener('change', () => readFileInto($('apply-file'), 'apply-pvalues'));
    $('rules-correlation-file').addEventListener('change',
      () => readFileInto($('rules-correlation-file'), 'rules-correlation'));
    for (const kind of ['levels', 'rules', 'pvalues']) {
      $(kind + '-svg').addEventListener('click', () => downloadSvg(kind));
      $(kind + '-png').addEventListener('click', () => downloadPng(kind));
    }
  }

  startWorker();
  window.parvolaneReady = Promise.all([parvolaneWorkerMain(true), workerReady]).then(([instance]) => {
    lib = instance;
    $('version').textContent = lib.version();
    // The fields' first texts in the browser's decimal mark: "0,05" under
    // French. (The window's design texts keep ".", which its own fields then
    // refuse under a "," region; a page has no such design to keep.)
    $('alpha').value = writeDecimal(params.alpha);
    $('precis').value = writeDecimal(params.precis);
    for (const id of ['rules-alpha', 'rules-precision', 'rules-rho', 'rules-effect', 'apply-alpha', 'apply-precision']) {
      $(id).value = writeDecimal(readDecimalDot($(id).value));
    }
    wire();
    setStatus('Ready.');
    $('alpha').focus();
  }).catch((e) => {
    setStatus('The library could not start: ' + e.message);
    throw e;
  });
})();
