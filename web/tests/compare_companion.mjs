// The JavaScript module against the companion: each call of search, rules
// and apply through OUT/parvolane.mjs must give the object the companion
// writes with --json for the same request, key for key in the same order,
// and a failure of the same kind (the companion's exit status 2: usage, 1:
// input or arithmetic). Texts, truth values, whole numbers and the rule's
// alpha' must be equal; every other number must be the same double (NaN
// where the JSON has null) or, where the statistics' long double is
// binary128 (WebAssembly, as on ARM64) and the companion's the x87 format,
// agree within the ARM build's relative tolerance: 1e-14, 1e-10 under a
// dependence model (README, Numerics). --exact asks every number to be the
// same double. The numbers that differ are counted, and listed with
// --verbose.
//   node compare_companion.mjs [--exact] [--verbose] OUT path/to/parvolane-search
// (exit status 0: all alike, 1: a difference, listed, 77: no module in OUT)
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const flags = process.argv.slice(2).filter((a) => a.startsWith('--'));
const [out, companion] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const exact = flags.includes('--exact');
const verbose = flags.includes('--verbose');
if (!out || !companion) {
  console.error('usage: node compare_companion.mjs OUT COMPANION');
  process.exit(2);
}
// Nothing to compare before the module is built: skipped (CTest's 77).
if (!existsSync(resolve(out, 'parvolane.mjs'))) {
  console.log(`no ${resolve(out, 'parvolane.mjs')}: build it with tools/build-web.sh`);
  process.exit(77);
}
const parvolane = await import(pathToFileURL(resolve(out, 'parvolane.mjs')).href);
const scratch = mkdtempSync(join(tmpdir(), 'parvolane-web-'));

const matrix = [[1, 0.6, 0.3, 0.1], [0.6, 1, 0.4, 0.2], [0.3, 0.4, 1, 0.5], [0.1, 0.2, 0.5, 1]];
const matrixFile = join(scratch, 'r.txt');
writeFileSync(matrixFile, matrix.map((row) => row.join(' ')).join('\n') + '\n');
const p10 = [0.001, 0.004, 0.01, 0.02, 0.03, 0.2, 0.35, 0.5, 0.7, 0.9];

// [call, request, the companion's options, its standard input]
const cases = [
  ['search', {}, []],
  ['search', { alpha: 0.01, tests: 12, precision: 1e-3 }, ['--alpha', '0.01', '--tests', '12', '--precision', '0.001']],
  ['search', { tests: 6, k_fixed: 3 }, ['--tests', '6', '--k-fixed', '3']],
  ['search', { tests: 7, alpha_fixed: 0.1 }, ['--tests', '7', '--alpha-fixed', '0.1']],
  ['search', { tests: 10, replicated: 3 }, ['--tests', '10', '--replicated', '3']],
  ['search', { tests: 10, rho: 0.3 }, ['--tests', '10', '--rho', '0.3']],
  ['search', { correlation: matrix, simulations: 2000, seed: 7 },
    ['--correlation', matrixFile, '--simulations', '2000', '--seed', '7']],
  ['search', { tests: 1030 }, ['--tests', '1030']],
  ['search', { alpha: 1.5 }, ['--alpha', '1.5']],
  ['search', { tests: 5, replicated: 9 }, ['--tests', '5', '--replicated', '9']],
  ['rules', { tests: 8, effect: 0.5 }, ['--tests', '8', '--effect', '0.5']],
  ['rules', { tests: 6, single_power: 0.3, with_effect: 2 }, ['--tests', '6', '--single-power', '0.3', '--with-effect', '2']],
  ['rules', { tests: 10, replicated: 3 }, ['--tests', '10', '--replicated', '3']],
  ['rules', { tests: 8, rho: 0.3, two_sided: true }, ['--tests', '8', '--rho', '0.3', '--two-sided']],
  ['rules', { tests: 4, effect: -1 }, ['--tests', '4', '--effect', '-1']],
  ['apply', { pvalues: [0.01, 0.02, 0.5] }, [], '0.01\n0.02\n0.5\n'],
  ['apply', { pvalues: p10, replicated: 3, pc_method: 'simes' }, ['--replicated', '3', '--pc-method', 'simes'], p10.join('\n')],
  ['apply', { pvalues: p10, profile: true, pc_method: 'fisher' }, ['--profile', '--pc-method', 'fisher'], p10.join('\n')],
  ['apply', { pvalues: [3796, 400, 2.5, 0.3], log_p: 'log10', replicated: 2, pc_method: 'fisher' },
    ['--log-p', 'log10', '--replicated', '2', '--pc-method', 'fisher'], '3796\n400\n2.5\n0.3\n'],
  ['apply', { pvalues: [0.01, 0.04, 0.3, 0.9], rho: 0.2 }, ['--rho', '0.2'], '0.01\n0.04\n0.3\n0.9\n'],
  ['apply', { pvalues: [0.01, 0.04, 0.3, 0.9], correlation: matrix, meff_method: 'nyholt' },
    ['--correlation', matrixFile, '--meff-method', 'nyholt'], '0.01\n0.04\n0.3\n0.9\n'],
  ['apply', { pvalues: [0.01, 2] }, [], '0.01\n2\n'],
];

function companionAnswer(call, options, input) {
  try {
    const text = execFileSync(companion, [call, ...options, '--json'], {
      input: input === undefined ? '' : input, env: { ...process.env, LC_ALL: 'C' }, stdio: ['pipe', 'pipe', 'pipe'],
    });
    return { answer: JSON.parse(text) };
  } catch (e) {
    if (typeof e.status !== 'number') throw e;
    return { status: e.status, stderr: String(e.stderr) };
  }
}

// Differences between the module's value and the companion's, as paths;
// numbers within the tolerance but not equal go to `near`.
function differences(mine, theirs, path, tolerance, found, near) {
  if (theirs === null) {
    if (!(mine === null || Number.isNaN(mine))) found.push(`${path}: ${String(mine)}, companion null`);
  } else if (typeof theirs === 'number') {
    if (typeof mine !== 'number') {
      found.push(`${path}: ${String(mine)}, companion ${theirs}`);
    } else if (!Object.is(mine, theirs)) {
      const wholeOrRule = Number.isInteger(theirs) || path.endsWith('.alphaOpt');
      const agree = !wholeOrRule && Math.abs(mine - theirs) <= tolerance * Math.max(Math.abs(mine), Math.abs(theirs));
      (agree ? near : found).push(`${path}: ${String(mine)}, companion ${theirs}`);
    }
  } else if (Array.isArray(theirs)) {
    if (!Array.isArray(mine) || mine.length !== theirs.length) {
      found.push(`${path}: an array of ${Array.isArray(mine) ? mine.length : 'no'} items, companion ${theirs.length}`);
    } else {
      theirs.forEach((item, i) => differences(mine[i], item, `${path}[${i}]`, tolerance, found, near));
    }
  } else if (typeof theirs === 'object') {
    const keys = mine !== null && typeof mine === 'object' ? Object.keys(mine) : [];
    if (keys.join() !== Object.keys(theirs).join()) {
      found.push(`${path}: keys ${keys.join(',')}, companion ${Object.keys(theirs).join(',')}`);
    } else {
      for (const key of keys) differences(mine[key], theirs[key], `${path}.${key}`, tolerance, found, near);
    }
  } else if (mine !== theirs) {
    found.push(`${path}: ${JSON.stringify(mine)}, companion ${JSON.stringify(theirs)}`);
  }
}

const modelKeys = ['rho', 'correlation', 'meff', 'meff_method'];

let failures = 0;
let nearCount = 0;
for (const [call, request, options, input] of cases) {
  const label = `${call}(${JSON.stringify(request)})`;
  const theirs = companionAnswer(call, options, input);
  let mine;
  try {
    mine = { answer: parvolane[call](request) };
  } catch (e) {
    if (!e.kind) throw e;
    mine = { kind: e.kind, message: e.message };
  }
  const found = [];
  const near = [];
  const tolerance = exact ? 0 : modelKeys.some((key) => key in request) ? 1e-10 : 1e-14;
  if (theirs.answer !== undefined) {
    if (mine.answer === undefined) found.push(`failed (${mine.kind}: ${mine.message}), the companion answered`);
    else differences(mine.answer, theirs.answer, 'answer', tolerance, found, near);
  } else {
    const kinds = theirs.status === 2 ? ['usage'] : ['input', 'arithmetic'];
    if (mine.answer !== undefined) found.push(`answered, the companion failed with status ${theirs.status}`);
    else if (!kinds.includes(mine.kind)) found.push(`failed as ${mine.kind}, the companion with status ${theirs.status}`);
  }
  nearCount += near.length;
  const nearNote = near.length > 0 ? ` (${near.length} numbers within ${tolerance}, not the same double)` : '';
  if (found.length > 0) {
    failures += 1;
    console.log(`FAIL ${label}${nearNote}\n  ${found.join('\n  ')}`);
  } else {
    console.log(`ok   ${label}${nearNote}`);
  }
  if (verbose && near.length > 0) console.log(`  near: ${near.join('\n  near: ')}`);
}
rmSync(scratch, { recursive: true, force: true });
console.log(`${cases.length - failures} of ${cases.length} calls as the companion's; ${nearCount} numbers within the tolerance but not the same double`);
process.exit(failures === 0 ? 0 : 1);
